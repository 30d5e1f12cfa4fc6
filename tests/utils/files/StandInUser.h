// UnusedUserId — a user id that no account has, for tests run as root that need files of
// another user (a stand-in for the console user, the owner of a copied program or a tool).
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>

namespace ondrel::testing {

// The first id from 47000 up that is neither a user nor a group in the system's databases; the
// tests use it as both the user id and the group id.
inline uid_t UnusedUserId() {
  uid_t id = 47000;
  while (getpwuid(id) != nullptr || getgrgid(static_cast<gid_t>(id)) != nullptr)
    ++id;
  return id;
}

}  // namespace ondrel::testing
