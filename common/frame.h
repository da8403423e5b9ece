// An element's frame as the programs report it: a plain value, apart from
// the readers in common/ax.h so that a record holding one need not see them.
#pragma once

namespace deck {

// An element's position and size in global top-left-origin screen points;
// all four numbers finite.
struct Frame {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    bool operator==(const Frame&) const = default;
};

}  // namespace deck
