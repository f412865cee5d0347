// Recognition of a large picture in parallel: the grey picture is cut into
// bands across its whole width, each band is read by an engine of its own
// on a core of its own, and the lines found are merged back into one list.
//
// Cuts run along the plainest row near where an even share of the text
// ends (text is estimated by the row's sharp horizontal changes of grey).
// Neighbouring bands overlap: by a few rows where the cut row is plain, so
// no line crosses it, and by a line height elsewhere, so every line lies
// whole inside one band at least. A line that two bands both read is kept
// once: the band that saw it whole, with the line deepest inside the rows it
// answers for, wins. Lines a band saw cut by its edge are kept only where no
// band saw them whole.
//
// Pure computation on the caller's data; no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "macshim/vision/engine.hpp"

namespace macshim::vision::bands {

struct Band {
  int top = 0;  // rows read: [top, bottom)
  int bottom = 0;
  int core_top = 0;  // rows it answers for: [core_top, core_bottom); the
  int core_bottom = 0;  // cores of all bands tile the picture
  std::int64_t work = 0;  // estimated cost, to read the costliest first
};

// The cores this process may run on (its affinity mask), at least 1.
int AllowedCores();

// How a picture of the given rows is cut: into as many bands as there are
// cores to read them (max_bands), or more where a band would hold more than
// max_pixels (the engine's page layout, which takes a good part of a read,
// cannot be cancelled, so a band must not take long to lay out), but none
// answering for fewer than min_rows rows (one band when the picture has
// fewer than twice as many); line_rows is the overlap where a cut crosses
// text.
struct Plan {
  int max_bands = 1;
  int min_rows = 128;
  int line_rows = 64;
  std::int64_t max_pixels = std::int64_t{1} << 62;
};

// The plan for a picture at the stand-in's usual two pixels per point,
// enlarged factor times: as many bands as cores, of at most 1.5 million
// pixels and at least 128 rows, lines of 64 rows at most (rows times
// factor).
Plan PlanFor(int factor);

// The bands of a grey picture (rows top first, bytes_per_row bytes apart),
// top to bottom.
std::vector<Band> PlanBands(const std::uint8_t* grey, int width, int height, std::size_t bytes_per_row,
                            const Plan& plan);

// One list of lines from the lines each band read (lines[i] from bands[i],
// glyph boxes in the whole picture's pixels), band by band in the engine's
// order within each band.
std::vector<engine::Line> MergeBands(const std::vector<Band>& bands, std::vector<std::vector<engine::Line>> lines,
                                     int height);

}  // namespace macshim::vision::bands
