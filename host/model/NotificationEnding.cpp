/*
 * One table serves both directions, so a word written by Name() reads back as the same kind.
 */
#include "host/model/NotificationEnding.h"

namespace ondrel::host {
namespace {

constexpr struct {
  NotificationEnding::Kind kind;
  char const* name;
} kNames[] = {
    {NotificationEnding::Kind::Clicked, "clicked"},
    {NotificationEnding::Kind::Expired, "expired"},
    {NotificationEnding::Kind::Dismissed, "dismissed"},
    {NotificationEnding::Kind::Closed, "closed"},
    {NotificationEnding::Kind::Unshown, "unshown"},
};

}  // namespace

char const* NotificationEnding::Name(Kind kind) {
  for (auto const& entry : kNames) {
    if (entry.kind == kind)
      return entry.name;
  }
  // A value outside the table gets the word that FromName() reads back as its own fallback.
  return "closed";
}

NotificationEnding::Kind NotificationEnding::FromName(std::string const& name) {
  for (auto const& entry : kNames) {
    if (name == entry.name)
      return entry.kind;
  }
  return Kind::Closed;
}

}  // namespace ondrel::host
