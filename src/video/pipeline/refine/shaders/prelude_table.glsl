// The prelude of the edge-inset and edge-dilation stages: wide minimum and maximum filters over
// elliptic neighbourhoods in a bounded number of reads. A table of levels holds, for every texel
// and level k, the minimum or maximum of the row from that texel over 4^k texels (cut at the row's
// end); a row range then takes at most a few reads, and an ellipse is one row range per row, each
// as wide as the half-width of that row (the vertical extent is the radius times the texel aspect).
// A stage that reads or writes the table declares `float table[]` first and defines
// REFINE_HAS_TABLE.
#ifndef NUVRA_REFINE_TABLE
#define NUVRA_REFINE_TABLE

// The half-width of an ellipse of radius `radius` (vertical extent radius x aspect) at row
// offset `dy`; -1 where the row is outside.
float ellipse_half_width(float radius, float aspect, int dy) {
    float rows = radius * aspect;
    if (float(dy) > rows + 1e-4) return -1.0;
    float across = float(dy) / max(aspect, 1e-6);
    return floor(sqrt(max(radius * radius - across * across, 0.0)) + 1e-4);
}

float combine(float a, float b, bool is_max) { return is_max ? max(a, b) : min(a, b); }

#ifdef REFINE_HAS_TABLE
// Builds levels [0, levels) of the table region that starts at level `base`, for the texel (x, y)
// of a w-wide row, from the values `row_value(x)` the caller reads.
#define TABLE_BUILD(base, levels, plane, w, x, y, is_max, VALUE_AT)              \
    {                                                                            \
        float acc_ = VALUE_AT(x);                                                \
        int reach_ = 1;                                                          \
        for (int k_ = 0; k_ < (levels); ++k_) {                                  \
            int want_ = 1 << (2 * k_);                                           \
            for (int i_ = reach_; i_ < want_ && (x) + i_ < (w); ++i_)            \
                acc_ = combine(acc_, VALUE_AT((x) + i_), is_max);                \
            reach_ = max(reach_, want_);                                         \
            table[((base) + k_) * (plane) + (y) * (w) + (x)] = acc_;             \
        }                                                                        \
    }

// The minimum or maximum of row y over [x0, x1] (cut to the row) from a table region with
// `levels` levels; the neutral value when the range is empty.
float table_range(int base, int levels, int plane, int w, int y, int x0, int x1, bool is_max) {
    float acc = is_max ? -3.0e38 : 3.0e38;
    x0 = max(x0, 0);
    x1 = min(x1, w - 1);
    if (x0 > x1 || levels <= 0) return acc;
    int len = x1 - x0 + 1;
    int k = 0;
    while (k + 1 < levels && (1 << (2 * (k + 1))) <= len) ++k;
    int span = 1 << (2 * k);
    int row = (base + k) * plane + y * w;
    int s = x0;
    for (; s + span - 1 <= x1; s += span) acc = combine(acc, table[row + s], is_max);
    if (s <= x1) acc = combine(acc, table[row + x1 - span + 1], is_max);
    return acc;
}
#endif

#endif
