// HostConfig — who the host and the extension are to each other: the extension's identity and
// folder as the host gives them in the arguments document, and the parent the host names when
// the extension asks for its relation. A plain value.
#pragma once

#include <string>

namespace ondrel::host {

struct HostConfig {
  std::string appletID = "Nimbrel_CoreExt";
  std::string appletVersion = "1.0";
  std::string appletInstanceID = "1";
  std::string appletDIR;
  bool highDPI = false;
  std::string parentName = "OndrelHost";
  std::string parentVersion = "1.0";
  bool verbose = false;  // extension log lines on standard error
};

}  // namespace ondrel::host
