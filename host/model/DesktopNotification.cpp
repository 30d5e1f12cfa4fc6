/*
 * Rewrites a notification's texts in place with VisibleText; makeVisible() does the single
 * strings, then passes both lists to the static MakeVisible(), which also works on lists alone.
 */
#include "host/model/DesktopNotification.h"

#include "host/model/VisibleText.h"

namespace ondrel::host {

void DesktopNotification::makeVisible() {
  for (std::string* text :
       {&title, &body, &appName, &appIcon, &imagePath, &category, &defaultLabel})
    *text = VisibleText::Of(*text);
  MakeVisible(actions, hints);
}

void DesktopNotification::MakeVisible(std::vector<Action>& actions, std::vector<Hint>& hints) {
  for (auto& action : actions) {
    action.name = VisibleText::Of(action.name);
    action.label = VisibleText::Of(action.label);
  }
  for (auto& hint : hints) {
    hint.name = VisibleText::Of(hint.name);
    // Only these two alternatives are rewritten; numbers, booleans and a Value stay as they are.
    if (auto* text = std::get_if<std::string>(&hint.value))
      *text = VisibleText::Of(*text);
    else if (auto* serialized = std::get_if<Serialized>(&hint.value))
      serialized->text = VisibleText::Of(serialized->text);
  }
}

}  // namespace ondrel::host
