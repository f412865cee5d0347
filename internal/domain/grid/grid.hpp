// The labelled grid of grid mode: cells with labels, pixel bounds and centres
// over a screen-local rectangle, the lookups input handling and drawing need,
// the subgrid split, and a small process-wide cache of computed cell lists.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/domain/domain.hpp"
#include "internal/domain/grid/labels.hpp"
#include "internal/geom/geom.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::grid {

// One labelled cell. Read-only; cells are shared by every grid built from the
// same cached list.
struct Cell {
  std::string coordinate;  // the label, upper case
  geom::Rect bounds;
  geom::Point center;

  const std::string& Coordinate() const { return coordinate; }
  const geom::Rect& Bounds() const { return bounds; }
  geom::Point Center() const { return center; }
};

// A cell that keeps the list it belongs to alive.
using CellRef = std::shared_ptr<const Cell>;

// The cells of one computed grid with their label index and prefix set.
// Immutable once built, so a cache hit shares it without copying.
struct CellTable {
  std::vector<Cell> cells;
  // Both view the labels of `cells`.
  std::unordered_map<std::string_view, const Cell*> index;
  std::unordered_set<std::string_view> prefixes;  // every prefix of every label, by bytes
};

// The identity of a computed cell list.
struct CacheKey {
  std::string characters;
  std::string row_labels;
  std::string col_labels;
  int max_label_length = 0;
  double display_scale = 0;
  geom::Point origin;
  std::int64_t width = 0;  // of the requested bounds, before any cap
  std::int64_t height = 0;

  bool operator==(const CacheKey&) const = default;
};

struct CacheKeyHash {
  std::size_t operator()(const CacheKey& key) const;
};

// A most-recently-used cache of cell tables: at most 8 entries, each dropped
// an hour after it was stored however often it is used. Safe for concurrent
// use; the tables it hands out are never changed.
class Cache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::size_t kCapacity = 8;
  static constexpr std::chrono::seconds kLifetime{3600};

  // A missing clock reads the steady clock.
  explicit Cache(Clock clock = nullptr);

  // The stored table, or null when absent or expired (an expired entry is
  // removed).
  std::shared_ptr<const CellTable> Get(const CacheKey& key);
  // Stores the table as the most recent entry, evicting the least recent
  // beyond the capacity.
  void Put(std::shared_ptr<const CellTable> table, const CacheKey& key);
  std::size_t Size() const;
  void Clear();

 private:
  struct Entry {
    CacheKey key;
    std::shared_ptr<const CellTable> table;
    std::chrono::steady_clock::time_point added_at;
    std::chrono::steady_clock::time_point used_at;
  };
  mutable std::mutex mu_;
  Clock clock_;
  std::list<Entry> recency_;  // most recent first
  std::unordered_map<CacheKey, std::list<Entry>::iterator, CacheKeyHash> map_;
};

// The process-wide cache every grid uses.
Cache& ProcessCache();

// The labelled grid over a rectangle. Immutable once built; readers need no
// lock.
class Grid {
 public:
  // A grid without cells; NewGridWithOptions builds real ones.
  Grid();

  const std::string& Characters() const { return characters_; }
  std::string RowLabels() const { return EncodeUTF8(row_chars_); }
  std::string ColLabels() const { return EncodeUTF8(col_chars_); }
  const std::u32string& RowChars() const { return row_chars_; }
  const std::u32string& ColChars() const { return col_chars_; }
  int MaxLabelLength() const { return max_label_length_; }
  // The characters a user may type: the main alphabet as is for a grid
  // without row and column alphabets, otherwise every distinct character of
  // the three alphabets in code-point order.
  const std::string& ValidCharacters() const { return valid_characters_; }
  const geom::Rect& Bounds() const { return bounds_; }
  const std::vector<Cell>& Cells() const;
  const std::vector<Cell>& AllCells() const { return Cells(); }
  const std::unordered_map<std::string_view, const Cell*>& Index() const;
  // The cell with the label (matched upper-cased), or null.
  CellRef CellByCoordinate(std::string_view label) const;
  // The first cell, in list order, containing the point, or null.
  CellRef CellForPoint(geom::Point p) const;
  // Whether the upper-cased text begins some label (the empty text never does).
  bool HasCoordinatePrefix(std::string_view prefix) const;

 private:
  friend std::shared_ptr<const Grid> NewGridWithCache(const Options&, logging::LoggerPtr,
                                                      geom::Rect, Cache*);
  CellRef Ref(const Cell* cell) const;

  std::string characters_;
  std::u32string row_chars_;
  std::u32string col_chars_;
  int max_label_length_ = 0;
  geom::Rect bounds_;
  std::shared_ptr<const CellTable> table_;
  std::string valid_characters_;
};

using GridPtr = std::shared_ptr<const Grid>;

// Builds the grid for the options over the screen-local rectangle, reusing
// the process-wide cache. Never fails: empty bounds give a grid without cells
// (and a warning), sides beyond 50,000 pixels are capped.
GridPtr NewGridWithOptions(const Options& options, logging::LoggerPtr logger, geom::Rect bounds);
// The same with a given cache; null builds without any cache.
GridPtr NewGridWithCache(const Options& options, logging::LoggerPtr logger, geom::Rect bounds,
                         Cache* cache);

// The middle of a cell, rounding half pixels up; kept inside a non-empty cell
// so that a 1-pixel cell's centre never lands in its neighbour.
geom::Point CellCenter(geom::Rect r);

// Splits the rectangle into rows x cols sub-rectangles, row by row, with
// rounded edges and the last edge on the rectangle's maximum; empty when
// either count is below 1.
std::vector<geom::Rect> SubgridCells(geom::Rect rect, domain::GridDimensions dims);

// The first min(count, available) distinct upper-cased keys of the trimmed
// text; none when count <= 0.
std::u32string SubgridKeys(std::string_view keys, int count);

}  // namespace mivo::grid
