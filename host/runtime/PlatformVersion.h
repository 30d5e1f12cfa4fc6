// PlatformVersion — the platform version setting (ONDREL_SYSTEM_VERSION, major.minor...), which
// chooses how the extension presents a notification: from 10.8 on (and unset) through the host's
// container, below it by itself, where nothing reports how a notification ended but a click.
// Stateless; any thread.
#pragma once

namespace ondrel::host {

class PlatformVersion {
 public:
  [[nodiscard]] static bool ExtensionShowsNotifications();
};

}  // namespace ondrel::host
