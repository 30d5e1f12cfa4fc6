#include "presentation/SibImage.h"

#include <cfloat>
#include <cmath>

namespace ondrel::internal {

SibImage::Representation const* SibImage::bestRepresentationForSize(double width,
                                                                    double height) const {
  Representation const* best = nullptr;
  double bestValue = DBL_MAX;
  for (Representation const& candidate : mRepresentations) {
    double const d = std::fmin(width - candidate.width, height - candidate.height);
    bool replace = false;
    if (bestValue < 0 && d > 0) {
      replace = false;  // never give up a larger representation for a smaller one
    } else if (bestValue > 0 && d < 0) {
      replace = true;  // a larger one beats a smaller one
    } else {
      replace = std::fabs(d) < std::fabs(bestValue);
    }
    if (replace) {
      best = &candidate;
      bestValue = d;
    }
  }
  return best;
}

}  // namespace ondrel::internal
