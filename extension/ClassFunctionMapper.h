// ArvoUtils::ClassFunctionMapper — the entry type of the manager's handler maps: a member
// function of a class together with the object it is to be called on (null: the object that
// received the message).
#pragma once

namespace ArvoUtils {

template <typename Result, typename Argument, typename Class>
struct ClassFunctionMapper {
  using Function = Result (Class::*)(Argument);

  struct ClassData {
    Function function = nullptr;
    Class* object = nullptr;
  };
};

}  // namespace ArvoUtils
