/*
 * Builds the labelled cells that cover a rectangle and answers lookups by label, label prefix and
 * point. A build normalises the options, forms a key from them and the rectangle, and asks the
 * cache for a finished table; on a miss it plans the dimensions, lays out the cells, indexes them
 * and stores the table. Grids, cache and cell references share tables read-only, because a table's
 * index points into its own cells. One mutex guards the cache's list and map, and it is not held
 * while a table is built. Subgrid splitting and key selection keep no state.
 */
#include "internal/domain/grid/grid.hpp"

#include <algorithm>
#include <cmath>

#include "internal/domain/grid/plan.hpp"
#include "internal/strutil/strutil.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::grid {
namespace {

// Longest side that is planned. It is applied in 64 bits before narrowing to int, and pixels
// beyond it get no cells.
constexpr std::int64_t kMaxPlanningSide = 50000;
constexpr int kMaxLines = 10000;

// Shared by grids without cells. Allocated once and never freed, so it stays usable while other
// statics are destroyed.
const std::shared_ptr<const CellTable>& EmptyTable() {
  static const auto* table = new std::shared_ptr<const CellTable>(std::make_shared<CellTable>());
  return *table;
}

void HashCombine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// The label of the cell at column m and row l of a region.
void AppendCellCoordinate(std::string& out, int label_length, const detail::GridAlphabet& a,
                          int region_cols, int m, int l) {
  const auto& k = a.col_chars;
  const auto& r = a.row_chars;
  if (label_length == 2) {
    // One character stands for both column and row, counted row by row. With 8 region columns,
    // column 0 of row 1 gives 8, the ninth character. The count uses the planned width, so a
    // region clipped at the right edge keeps the same characters.
    const std::int64_t n = static_cast<std::int64_t>(l) * region_cols + m;
    sorn::unicode::AppendRune(out, k[static_cast<std::size_t>(n % static_cast<std::int64_t>(k.size()))]);
    return;
  }
  // Column first, then row. The modulo keeps the index in range, but a region larger than its
  // alphabet would repeat labels.
  sorn::unicode::AppendRune(out, k[static_cast<std::size_t>(m) % k.size()]);
  sorn::unicode::AppendRune(out, r[static_cast<std::size_t>(l) % r.size()]);
}

struct Metrics {
  int base_w, base_h, extra_w, extra_h;
};

// Lays the plan's cells out region by region; the first columns and rows take
// the leftover pixels so the cells tile the area exactly.
std::vector<Cell> generateCellsWithRegions(const detail::GridAlphabet& a,
                                           const detail::GridPlan& plan, geom::Rect bounds,
                                           const Metrics& m) {
  const int cols = std::clamp(plan.cols, 1, kMaxLines);
  const int rows = std::clamp(plan.rows, 1, kMaxLines);
  std::vector<int> xs(static_cast<std::size_t>(cols) + 1);
  std::vector<int> ys(static_cast<std::size_t>(rows) + 1);
  // Edge i is the total size of the i cells before it, the first extra_w of them one pixel wider.
  // Ten pixels in three columns give base 3, extra 1 and edges 0, 4, 7, 10. Neighbours share an
  // edge, so no gap can open between them.
  for (int i = 0; i <= cols; ++i) {
    xs[static_cast<std::size_t>(i)] = bounds.min.x + i * m.base_w + std::min(i, m.extra_w);
  }
  for (int j = 0; j <= rows; ++j) {
    ys[static_cast<std::size_t>(j)] = bounds.min.y + j * m.base_h + std::min(j, m.extra_h);
  }

  const std::size_t total = static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows);
  std::vector<Cell> cells;
  cells.reserve(total);
  // Used as a divisor below, so the main alphabet must not be empty.
  const auto c = static_cast<std::int64_t>(a.chars.size());
  int origin_col = 0;
  int origin_row = 0;
  std::string prefix;
  // Regions fill a band from left to right, then the next band below. If the regions run out
  // before the rows do, the rest of the area stays without cells.
  for (std::int64_t r = 0; r < plan.region_count && origin_row < rows; ++r) {
    prefix.clear();
    // Four-character labels write the region number as two digits in base c: with 25 characters,
    // region 27 takes indices 1 and 2. Shorter labels have only the last digit.
    if (plan.label_length == 4) sorn::unicode::AppendRune(prefix, a.chars[static_cast<std::size_t>((r / c) % c)]);
    sorn::unicode::AppendRune(prefix, a.chars[static_cast<std::size_t>(r % c)]);

    const int region_w = std::min(plan.region_cols, cols - origin_col);
    const int region_h = std::min(plan.region_rows, rows - origin_row);
    for (int l = 0; l < region_h; ++l) {
      const auto row = static_cast<std::size_t>(origin_row + l);
      for (int mm = 0; mm < region_w; ++mm) {
        const auto col = static_cast<std::size_t>(origin_col + mm);
        Cell cell;
        cell.coordinate = prefix;
        AppendCellCoordinate(cell.coordinate, plan.label_length, a, plan.region_cols, mm, l);
        cell.bounds = {{xs[col], ys[row]}, {xs[col + 1], ys[row + 1]}};
        cell.center = CellCenter(cell.bounds);
        cells.push_back(std::move(cell));
      }
    }
    // All regions of a band have the same height, since it depends on origin_row alone, so the
    // last one's height moves the origin to the next band.
    if (origin_col + region_w < cols) {
      origin_col += region_w;
    } else {
      origin_col = 0;
      origin_row += region_h;
    }
    if (cells.size() >= total) break;
  }
  return cells;
}

// Indexes the cells by label and by every label prefix.
std::shared_ptr<const CellTable> NewCellTable(std::vector<Cell> cells) {
  auto table = std::make_shared<CellTable>();
  // The cells must be in their final place before indexing: the index and prefixes hold views and
  // pointers into this vector, which must not grow or be copied elsewhere afterwards.
  table->cells = std::move(cells);
  table->index.reserve(table->cells.size());
  for (const Cell& cell : table->cells) {
    const std::string_view label = cell.coordinate;
    table->index.insert_or_assign(label, &cell);
  }
  // Labels share most of their prefixes: the whole labels dominate the count.
  table->prefixes.reserve(table->cells.size() + table->cells.size() / 2);
  for (const Cell& cell : table->cells) {
    const std::string_view label = cell.coordinate;
    // Longest prefix first: AAA adds AAA, AA and A; ABA then adds ABA and AB and stops at A.
    for (std::size_t n = label.size(); n >= 1; --n) {
      // A present prefix came with all of its shorter prefixes (labels have
      // one length in characters, so no label is a prefix of another).
      if (!table->prefixes.insert(label.substr(0, n)).second) break;
    }
  }
  return table;
}

std::string ValidCharactersOf(const detail::GridAlphabet& a, bool minimal) {
  if (minimal) return a.characters;
  // Sorting has to come first, as unique only drops adjacent repeats. KJA, 21 and ZK become
  // 12AJKZ, with K once.
  std::u32string all = a.chars + a.row_chars + a.col_chars;
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return EncodeUTF8(all);
}

}  // namespace

std::size_t CacheKeyHash::operator()(const CacheKey& key) const {
  std::size_t seed = std::hash<std::string>{}(key.characters);
  HashCombine(seed, std::hash<std::string>{}(key.row_labels));
  HashCombine(seed, std::hash<std::string>{}(key.col_labels));
  HashCombine(seed, std::hash<int>{}(key.max_label_length));
  HashCombine(seed, std::hash<double>{}(key.display_scale));
  HashCombine(seed, std::hash<int>{}(key.origin.x));
  HashCombine(seed, std::hash<int>{}(key.origin.y));
  HashCombine(seed, std::hash<std::int64_t>{}(key.width));
  HashCombine(seed, std::hash<std::int64_t>{}(key.height));
  return seed;
}

Cache::Cache(Clock clock)
    : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

std::shared_ptr<const CellTable> Cache::Get(const CacheKey& key) {
  std::scoped_lock lock(mu_);
  auto it = map_.find(key);
  if (it == map_.end()) return nullptr;
  const auto now = clock_();
  // Strictly greater, so an entry exactly one hour old is still served. Use does not renew
  // added_at.
  if (now - it->second->added_at > kLifetime) {
    // The list node goes first, because its iterator is stored in the map entry erased next.
    recency_.erase(it->second);
    map_.erase(it);
    return nullptr;
  }
  it->second->used_at = now;
  // Splicing relinks the node without invalidating iterators, so the one held in the map stays
  // valid.
  recency_.splice(recency_.begin(), recency_, it->second);
  return it->second->table;
}

// Two threads that miss on the same key may both build and store; the later table replaces the
// earlier, which lives on in the grids holding it.
void Cache::Put(std::shared_ptr<const CellTable> table, const CacheKey& key) {
  std::scoped_lock lock(mu_);
  const auto now = clock_();
  if (auto it = map_.find(key); it != map_.end()) {
    *it->second = Entry{key, std::move(table), now, now};
    recency_.splice(recency_.begin(), recency_, it->second);
    return;
  }
  recency_.push_front(Entry{key, std::move(table), now, now});
  map_.emplace(key, recency_.begin());
  if (recency_.size() > kCapacity) {
    // The map entry is erased through the key in the last node, so this must precede pop_back. One
    // eviction is enough, since a call adds at most one entry.
    map_.erase(recency_.back().key);
    recency_.pop_back();
  }
}

// Counts expired entries too, until a Get for their key or an eviction removes them.
std::size_t Cache::Size() const {
  std::scoped_lock lock(mu_);
  return recency_.size();
}

void Cache::Clear() {
  std::scoped_lock lock(mu_);
  map_.clear();
  recency_.clear();
}

Cache& ProcessCache() {
  static auto* cache = new Cache();
  return *cache;
}

// Starting from the empty table means table_ is not null, which the accessors rely on.
Grid::Grid() : table_(EmptyTable()) {}

const std::vector<Cell>& Grid::Cells() const { return table_->cells; }

const std::unordered_map<std::string_view, const Cell*>& Grid::Index() const {
  return table_->index;
}

CellRef Grid::Ref(const Cell* cell) const {
  if (cell == nullptr) return nullptr;
  // Aliasing constructor: the result points at the cell but shares ownership of the whole table,
  // so the cell must belong to table_.
  return CellRef(table_, cell);
}

CellRef Grid::CellByCoordinate(std::string_view label) const {
  const std::string upper = ToUpperUTF8(label);
  if (auto it = table_->index.find(upper); it != table_->index.end()) return Ref(it->second);
  // Catches a label that upper-casing turns into something the index lacks, at the cost of a full
  // scan for each unknown label.
  for (const Cell& cell : table_->cells) {
    if (cell.coordinate == label) return Ref(&cell);
  }
  return nullptr;
}

CellRef Grid::CellForPoint(geom::Point p) const {
  for (const Cell& cell : table_->cells) {
    if (cell.bounds.Contains(p)) return Ref(&cell);
  }
  return nullptr;
}

bool Grid::HasCoordinatePrefix(std::string_view prefix) const {
  if (prefix.empty()) return false;
  return table_->prefixes.contains(ToUpperUTF8(prefix));
}

GridPtr NewGridWithOptions(const Options& options, logging::LoggerPtr logger, geom::Rect bounds) {
  return NewGridWithCache(options, std::move(logger), bounds, &ProcessCache());
}

GridPtr NewGridWithCache(const Options& options, logging::LoggerPtr logger, geom::Rect bounds,
                         Cache* cache) {
  logger = logging::OrDiscard(std::move(logger));
  const int max_label_length = NormalizeMaxLabelLength(options.max_label_length);
  const double scale = NormalizeDisplayScale(options.display_scale);
  detail::GridAlphabet alphabet =
      detail::newGridAlphabet(options.characters, options.row_labels, options.col_labels);
  // Subtracted in 64 bits, as the distance between two int coordinates can exceed int.
  const std::int64_t width = static_cast<std::int64_t>(bounds.max.x) - bounds.min.x;
  const std::int64_t height = static_cast<std::int64_t>(bounds.max.y) - bounds.min.y;

  auto grid = std::make_shared<Grid>();
  grid->characters_ = alphabet.characters;
  grid->max_label_length_ = max_label_length;
  grid->bounds_ = bounds;

  // Built from normalised values, so options that normalise alike share an entry. The alphabets
  // are copied here, before they are moved into the grid below.
  const CacheKey key{alphabet.characters,
                     EncodeUTF8(alphabet.row_chars),
                     EncodeUTF8(alphabet.col_chars),
                     max_label_length,
                     scale,
                     bounds.min,
                     width,
                     height};
  std::shared_ptr<const CellTable> table = cache != nullptr ? cache->Get(key) : nullptr;
  if (table == nullptr) {
    // Returns before Put, so an empty table is not cached; the row and column alphabets stay empty
    // as well.
    if (width <= 0 || height <= 0) {
      logger->Warn("Invalid grid bounds, creating minimal grid", logging::Int("width", width),
                   logging::Int("height", height));
      grid->table_ = EmptyTable();
      grid->valid_characters_ = ValidCharactersOf(alphabet, true);
      return grid;
    }
    const int w = static_cast<int>(std::min(width, kMaxPlanningSide));
    const int h = static_cast<int>(std::min(height, kMaxPlanningSide));
    const detail::GridPlan plan =
        detail::planGridDimensions(w, h, scale, max_label_length, alphabet);
    // At least 1, as both are divisors. A width of 1920 over 64 columns gives base 30 and no
    // leftover.
    const int cols = std::max(1, plan.cols);
    const int rows = std::max(1, plan.rows);
    const Metrics metrics{w / cols, h / rows, w % cols, h % rows};
    table = NewCellTable(generateCellsWithRegions(alphabet, plan, bounds, metrics));
    if (cache != nullptr) cache->Put(table, key);
  }
  grid->table_ = std::move(table);
  // Must run before the next two lines move the row and column alphabets away.
  grid->valid_characters_ = ValidCharactersOf(alphabet, false);
  grid->row_chars_ = std::move(alphabet.row_chars);
  grid->col_chars_ = std::move(alphabet.col_chars);
  return grid;
}

geom::Point CellCenter(geom::Rect r) {
  geom::Point p{r.min.x + (r.Dx() + 1) / 2, r.min.y + (r.Dy() + 1) / 2};
  // A width of 1 gives an offset of (1 + 1) / 2 = 1, which is already the next cell; the clamp
  // brings it back to min. An empty rectangle has no inner pixel to clamp to.
  if (!r.Empty()) {
    p.x = std::min(p.x, r.max.x - 1);
    p.y = std::min(p.y, r.max.y - 1);
  }
  return p;
}

std::vector<geom::Rect> SubgridCells(geom::Rect rect, domain::GridDimensions dims) {
  std::vector<geom::Rect> out;
  if (dims.rows < 1 || dims.cols < 1) return out;
  const double w = static_cast<double>(rect.Dx());
  const double h = static_cast<double>(rect.Dy());
  std::vector<int> xs(static_cast<std::size_t>(dims.cols) + 1);
  std::vector<int> ys(static_cast<std::size_t>(dims.rows) + 1);
  for (int i = 0; i < dims.cols; ++i) {
    // Adding 0.5 before truncating rounds to the nearest pixel: 100 over 3 gives 0, 33 and 67, and
    // each edge is computed afresh so rounding errors don't add up.
    xs[static_cast<std::size_t>(i)] = rect.min.x + static_cast<int>(i * w / dims.cols + 0.5);
  }
  xs[static_cast<std::size_t>(dims.cols)] = rect.max.x;
  for (int j = 0; j < dims.rows; ++j) {
    ys[static_cast<std::size_t>(j)] = rect.min.y + static_cast<int>(j * h / dims.rows + 0.5);
  }
  ys[static_cast<std::size_t>(dims.rows)] = rect.max.y;
  out.reserve(static_cast<std::size_t>(dims.rows) * static_cast<std::size_t>(dims.cols));
  for (int r = 0; r < dims.rows; ++r) {
    for (int c = 0; c < dims.cols; ++c) {
      out.push_back({{xs[static_cast<std::size_t>(c)], ys[static_cast<std::size_t>(r)]},
                     {xs[static_cast<std::size_t>(c) + 1], ys[static_cast<std::size_t>(r) + 1]}});
    }
  }
  return out;
}

std::u32string SubgridKeys(std::string_view keys, int count) {
  if (count <= 0) return {};
  const std::string_view trimmed = strutil::TrimSpace(keys);
  if (trimmed.empty()) return {};
  // Repeats are dropped before the cut, so they don't use up the count, which is in characters
  // rather than bytes.
  std::u32string distinct = DistinctKeys(trimmed);
  if (distinct.size() > static_cast<std::size_t>(count))
    distinct.resize(static_cast<std::size_t>(count));
  return distinct;
}

}  // namespace mivo::grid
