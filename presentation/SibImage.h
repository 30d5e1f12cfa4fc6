// SibImage — an icon available in several sizes (its representations), and the choice of the
// representation that fits a requested size best without scaling anything.
//
// bestRepresentationForSize() prefers an exact match, then the representation that exceeds the
// requested size by the least, then — when none exceeds it — the one that falls short by the
// least; of equal candidates the earlier one wins. Per representation the measure is
// d = min(W - width, H - height); a negative d means it is larger in at least one dimension.
//
// Plain value type; no thread restrictions.
#pragma once

#include <string>
#include <vector>

namespace ondrel::internal {

class SibImage {
 public:
  struct Representation {
    double width = 0;
    double height = 0;
    std::string source;  // where the representation comes from (a file, or an icon size)
  };

  SibImage() = default;
  explicit SibImage(std::vector<Representation> representations)
      : mRepresentations(std::move(representations)) {}

  std::vector<Representation> const& representations() const { return mRepresentations; }

  // The chosen representation, or null when the image has none.
  Representation const* bestRepresentationForSize(double width, double height) const;

 private:
  std::vector<Representation> mRepresentations;
};

}  // namespace ondrel::internal
