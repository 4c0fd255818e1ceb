/*
 * Turns text into pen strokes. penStrokes takes the text line by line and word by word, and
 * writeWord draws each word with cairo at an enlarged scale, thins the bitmap to a centre line,
 * traces that into chains of pixels and drops the points a chain can spare. The chains come back
 * in tablet pixels relative to the word's baseline start, and penStrokes then adds position,
 * slant, wobble and pen width. All variation is drawn from the caller's generator in a fixed
 * order, so adding or moving a draw changes everything written after it.
 */
#include "PenWriting.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>

namespace tavrin::bench {
namespace {

// Glyphs are rasterised at this many pixels per tablet pixel before thinning, so the traced
// centre line is smooth at the tablet's resolution.
constexpr double supersample = 2.0;

struct Raster {
    int width = 0, height = 0;
    std::vector<unsigned char> on;  // 1 where the glyph is inked
    // Reads outside the raster give 0, so the neighbour tests in thin, degree and trace need no
    // special case at the border. set has no such check and must get coordinates inside.
    unsigned char at(int x, int y) const {
        return x < 0 || y < 0 || x >= width || y >= height ? 0 : on[static_cast<size_t>(y) * width + x];
    }
    void set(int x, int y, unsigned char value) { on[static_cast<size_t>(y) * width + x] = value; }
};

// Zhang-Suen thinning: peels the shape's boundary in two alternating sub-passes until only a
// line one pixel wide is left, keeping the shape's connections.
void thin(Raster& raster) {
    bool changed = true;
    // Pixels are collected here and cleared only after the whole sub-pass, so each one is judged
    // against the same picture. Clearing at once would let the scan order eat a shape from one
    // side.
    std::vector<std::pair<int, int>> removed;
    while (changed) {
        changed = false;
        for (int pass = 0; pass < 2; ++pass) {
            removed.clear();
            for (int y = 0; y < raster.height; ++y) {
                for (int x = 0; x < raster.width; ++x) {
                    if (!raster.at(x, y)) continue;
                    // Neighbours run clockwise from the one above: p[0] above, p[2] right, p[4]
                    // below, p[6] left, odd indexes diagonal. The count of transitions depends on
                    // this circular order.
                    const int p[8] = {raster.at(x, y - 1),     raster.at(x + 1, y - 1), raster.at(x + 1, y),
                                      raster.at(x + 1, y + 1), raster.at(x, y + 1),     raster.at(x - 1, y + 1),
                                      raster.at(x - 1, y),     raster.at(x - 1, y - 1)};
                    int neighbours = 0, transitions = 0;
                    for (int i = 0; i < 8; ++i) {
                        neighbours += p[i];
                        transitions += p[i] == 0 && p[(i + 1) % 8] == 1;
                    }
                    // Fewer than two neighbours means a line end or a lone dot, more than six
                    // means the inside of the shape; both stay. Exactly one change from blank to
                    // ink around the ring means the neighbours form a single run, so removing the
                    // pixel cannot split them.
                    if (neighbours < 2 || neighbours > 6 || transitions != 1) continue;
                    // Pass 0 takes pixels with a blank right or lower neighbour, or with both the
                    // upper and the left one blank; pass 1 mirrors this. Taking both sides at once
                    // could erase a line two pixels wide.
                    const bool first = pass == 0 ? !(p[0] && p[2] && p[4]) && !(p[2] && p[4] && p[6])
                                                 : !(p[0] && p[2] && p[6]) && !(p[0] && p[4] && p[6]);
                    if (first) removed.emplace_back(x, y);
                }
            }
            for (auto [x, y] : removed) raster.set(x, y, 0);
            changed = changed || !removed.empty();
        }
    }
}

// Counts inked pixels among the eight around (x, y), leaving out the pixel itself. trace reads 1
// as a line end and 3 or more as a branch.
int degree(const Raster& raster, int x, int y) {
    int count = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) count += (dx || dy) && raster.at(x + dx, y + dy);
    return count;
}

using Chain = std::vector<std::pair<double, double>>;

// Walks the one-pixel line into chains: from every end first, then around closed loops. Straight
// neighbours are preferred to diagonal ones so a chain does not cut corners.
std::vector<Chain> trace(const Raster& line) {
    Raster visited{line.width, line.height, std::vector<unsigned char>(line.on.size())};
    std::vector<Chain> chains;
    static const int steps[8][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
    // Takes x and y by value and moves them along the line. Marking pixels as visited puts each in
    // just one chain and guarantees that the walk ends.
    auto walk = [&](int x, int y) {
        Chain chain{{x, y}};
        visited.set(x, y, 1);
        for (;;) {
            bool moved = false;
            for (const auto& step : steps) {
                const int nx = x + step[0], ny = y + step[1];
                if (line.at(nx, ny) && !visited.at(nx, ny)) {
                    x = nx;
                    y = ny;
                    visited.set(x, y, 1);
                    chain.emplace_back(x, y);
                    moved = true;
                    break;
                }
            }
            // The check comes after the move, so a chain includes the branch pixel it reaches and
            // stops there. The remaining arms become chains of their own.
            if (!moved || degree(line, x, y) >= 3) break;
        }
        chains.push_back(std::move(chain));
    };
    // The second pass takes whatever the first left over: closed loops, arms beyond a branch, and
    // lone pixels of degree 0, which become chains of one point.
    for (int pass = 0; pass < 2; ++pass)
        for (int y = 0; y < line.height; ++y)
            for (int x = 0; x < line.width; ++x)
                if (line.at(x, y) && !visited.at(x, y) && (pass == 1 || degree(line, x, y) == 1)) walk(x, y);
    return chains;
}

// Douglas-Peucker: the chain's points that keep it within `tolerance` of the original.
void simplify(const Chain& chain, size_t from, size_t to, double tolerance, Chain& out) {
    double worst = 0;
    size_t at = from;
    const auto [ax, ay] = chain[from];
    const auto [bx, by] = chain[to];
    const double length = std::hypot(bx - ax, by - ay);
    for (size_t i = from + 1; i < to; ++i) {
        const auto [px, py] = chain[i];
        // Distance from the line through both ends, or from the shared point if they coincide,
        // which avoids dividing by zero. With ends (0,0) and (2,0), the point (1,1) lies 1 away
        // and is kept at tolerance 0.8.
        const double distance = length > 0 ? std::abs((bx - ax) * (ay - py) - (ax - px) * (by - ay)) / length
                                           : std::hypot(px - ax, py - ay);
        if (distance > worst) {
            worst = distance;
            at = i;
        }
    }
    if (worst > tolerance) {
        simplify(chain, from, at, tolerance, out);
        simplify(chain, at, to, tolerance, out);
    } else {
        // Only the end point is added, so the caller must put the first point into `out`
        // beforehand. A split point is thus written once, as the end of the left half, and the
        // order is kept.
        out.push_back(chain[to]);
    }
}

struct Word {
    std::vector<Chain> chains;  // in tablet pixels, origin at the word's baseline start
    double advance = 0;
};

Word writeWord(const std::string& word, const Hand& hand, double size) {
    const double pixelSize = size * supersample;
    // Measure on a scratch surface, then draw on one that fits the word with a margin.
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> scratch(
        cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1), cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> measure(cairo_create(scratch.get()), cairo_destroy);
    cairo_select_font_face(measure.get(), hand.family.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(measure.get(), pixelSize);
    cairo_text_extents_t extents;
    cairo_text_extents(measure.get(), word.c_str(), &extents);
    const int margin = static_cast<int>(pixelSize * 0.5);
    // Bearing plus width is the right edge of the ink measured from the pen's start. For size 68,
    // pixelSize is 136, the margin 68, the height 408 and the baseline 244.8.
    const int width = static_cast<int>(std::ceil(extents.width + extents.x_bearing)) + 2 * margin;
    const int height = static_cast<int>(std::ceil(pixelSize * 2)) + 2 * margin;
    const double baseline = margin + pixelSize * 1.3;

    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_A8, width, height), cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(surface.get()), cairo_destroy);
    cairo_select_font_face(context.get(), hand.family.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(context.get(), pixelSize);
    cairo_move_to(context.get(), margin, baseline);
    cairo_show_text(context.get(), word.c_str());
    // Cairo must finish pending drawing before the pixels are read directly. Rows are then stepped
    // by stride, which can be larger than the width.
    cairo_surface_flush(surface.get());

    Raster raster{width, height, std::vector<unsigned char>(static_cast<size_t>(width) * height)};
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) raster.set(x, y, data[static_cast<size_t>(y) * stride + x] > 127);
    thin(raster);

    Word result;
    result.advance = extents.x_advance / supersample;
    for (const auto& chain : trace(raster)) {
        Chain kept{chain.front()};
        // Tolerance is in enlarged pixels, so 0.8 is 0.4 tablet pixels. A chain of one point skips
        // this and stays a dot.
        if (chain.size() > 1) simplify(chain, 0, chain.size() - 1, 0.8, kept);
        for (auto& [x, y] : kept) {
            x = (x - margin) / supersample;
            y = (y - baseline) / supersample;
        }
        result.chains.push_back(std::move(kept));
    }
    return result;
}

}  // namespace

std::vector<Stroke> penStrokes(const std::string& text, double x, double y, const Hand& hand, std::mt19937& random) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<Stroke> strokes;
    std::istringstream lines(text);
    double baseline = y;
    // The step runs for empty lines too, so they leave a gap: 68 * 1.7 = 115.6 tablet pixels by
    // default.
    for (std::string line; std::getline(lines, line); baseline += hand.fontSize * hand.lineHeight) {
        const double phase = unit(random) * M_PI, wavelength = 500 + 200 * unit(random);
        const double lineShift = 4 * unit(random);
        double penX = x + 12 * unit(random);
        std::istringstream words(line);
        // Reading by word drops leading blanks and treats a run of them as one; the gap is made
        // below instead.
        for (std::string word; words >> word;) {
            const double size = hand.fontSize * (1 + hand.sizeJitter * unit(random));
            const double lift = 2 * unit(random);
            Word written = writeWord(word, hand, size);
            for (const auto& chain : written.chains) {
                Stroke stroke{hand.tool, 0, {}};
                for (auto [cx, cy] : chain) {
                    // cy is negative above the baseline, so a positive slant leans to the right:
                    // slant 0.2 at cy = -50 adds 10.
                    const double px = penX + cx - hand.slant * cy;
                    const double py =
                        baseline + lineShift + lift + cy + hand.wobble * std::sin(2 * M_PI * px / wavelength + phase);
                    const float width = hand.penWidth * static_cast<float>(1 + 0.1 * unit(random));
                    stroke.points.push_back({static_cast<float>(px), static_cast<float>(py), width});
                }
                strokes.push_back(std::move(stroke));
            }
            // The advance covers the word alone. At size 68 the blank is 20.4, varied to between
            // 15.3 and 25.5 by the default jitter.
            penX += written.advance + size * 0.3 * (1 + hand.spacingJitter * unit(random));
        }
    }
    return strokes;
}

}  // namespace tavrin::bench
