// The subtitle renderer: balanced line breaks, atlas packing, the premultiplying copy, outlined
// glyphs against ImageMagick's drawing of the same text, and a frame's layout with and without
// cue depth. DejaVu Sans is the only face, so that measures do not follow the machine's fonts.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "subtitle/ass/ass.h"
#include "subtitle/renderer/renderer.h"
#include "subtitle/renderer/sprites/sprites.h"
#include "subtitle/renderer/text/text.h"
#include "support/log_capture.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::subtitle::renderer {
namespace {

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

fonts::FontCatalog dejavu_only() {
    fonts::FontCatalog catalog;
    catalog.locale = "en-US";
    catalog.faces.push_back({.file = kDejaVu, .families = {"DejaVu Sans"}, .style = "Book", .weight = 400});
    catalog.generic.sans_serif = "DejaVu Sans";
    return catalog;
}

CueText plain(std::string text, WrapMode wrap = WrapMode::Smart) {
    CueText cue = cue_from_plain_text(text).text();
    cue.wrap = wrap;
    cue.runs[0].style.bold = false;
    return cue;
}

TEST(LineBreaks, FourEqualWordsWithRoomForThreeWrapTwoAndTwo) {
    // Words of four 10-pixel glyphs with one 10-pixel space between them: three words take 140.
    std::vector<text::GlyphExtent> glyphs;
    for (int word = 0; word < 4; ++word) {
        if (word) glyphs.push_back({glyphs.back().right, glyphs.back().right + 10, true});
        for (int g = 0; g < 4; ++g) {
            const float left = glyphs.empty() ? 0 : glyphs.back().right;
            glyphs.push_back({left, left + 10, false});
        }
    }
    EXPECT_EQ(text::greedy_line_starts(glyphs, 150), (std::vector<std::size_t>{0, 15}));
    EXPECT_EQ(text::balanced_line_starts(glyphs, 150), (std::vector<std::size_t>{0, 10}));
    EXPECT_EQ(text::balanced_line_starts(glyphs, 1000), (std::vector<std::size_t>{0}));
    // One word wider than the line has no space to break at.
    EXPECT_EQ(text::balanced_line_starts(std::span(glyphs).first(4), 15), (std::vector<std::size_t>{0}));
}

TEST(LineBreaks, ShapedWordsBalanceIntoEqualLines) {
    text::SubtitleFonts fonts(dejavu_only());
    text::ShapeContext context{.picture_width = 1000, .picture_height = 1000, .canvas_height = 1000, .wrap_width = 5000};
    const auto one = text::shape_cue(fonts, plain("wxyz"), context);
    ASSERT_TRUE(one);
    const float word = one->width;
    const auto all = text::shape_cue(fonts, plain("wxyz wxyz wxyz wxyz"), context);
    ASSERT_TRUE(all);
    const float space = (all->width - 4 * word) / 3;
    context.wrap_width = 3 * word + 2 * space + space / 2;  // three words fit, four do not
    const auto wrapped = text::shape_cue(fonts, plain("wxyz wxyz wxyz wxyz"), context);
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->line_count, 2u);
    EXPECT_NEAR(wrapped->width, 2 * word + space, 1.0f);
    const auto greedy = text::shape_cue(fonts, plain("wxyz wxyz wxyz wxyz", WrapMode::EndOfLine), context);
    ASSERT_TRUE(greedy);
    EXPECT_NEAR(greedy->width, 3 * word + 2 * space, 1.0f);
    EXPECT_FALSE(text::shape_cue(fonts, plain(" \t "), context));
}

TEST(LineBreaks, RightToLeftTextIsLaidOutInVisualOrder) {
    text::SubtitleFonts fonts(dejavu_only());
    const text::ShapeContext context{.picture_width = 1000, .picture_height = 1000, .canvas_height = 1000, .wrap_width = 5000};
    const auto glyph_of = [&](const char* letter) { return text::shape_cue(fonts, plain(letter), context)->glyphs.at(0).glyph; };
    const std::uint32_t alef = glyph_of("\u05D0"), gimel = glyph_of("\u05D2"), a = glyph_of("a");
    const auto x_of = [](const text::ShapedBlock& block, std::uint32_t glyph) {
        for (const text::PlacedGlyph& g : block.glyphs)
            if (g.glyph == glyph) return g.x;
        return -1.0f;
    };
    // Hebrew alone: the first letter stands rightmost.
    const auto hebrew = text::shape_cue(fonts, plain("\u05D0\u05D1\u05D2"), context);
    ASSERT_TRUE(hebrew);
    EXPECT_GT(x_of(*hebrew, alef), x_of(*hebrew, gimel));
    // A Latin word first keeps the line left to right; the Hebrew word after it reads right to left.
    const auto mixed = text::shape_cue(fonts, plain("a \u05D0\u05D1\u05D2"), context);
    ASSERT_TRUE(mixed);
    EXPECT_LT(x_of(*mixed, a), x_of(*mixed, gimel));
    EXPECT_LT(x_of(*mixed, gimel), x_of(*mixed, alef));
}

TEST(RunLooks, ScaleSpacingBoxAndUnderlineShowInTheImage) {
    text::SubtitleFonts fonts(dejavu_only());
    const text::ShapeContext context{.picture_width = 1000, .picture_height = 1000, .canvas_height = 1000,
                                     .wrap_width = 5000, .outline_px = 2};
    const auto width_of = [&](const CueText& cue) { return text::shape_cue(fonts, cue, context)->width; };
    const CueText base = plain("Word");
    const float w0 = width_of(base);
    CueText wide = base;
    wide.runs[0].style.scale_x = 2.0f;
    EXPECT_NEAR(width_of(wide), 2 * w0, 2.0f);
    CueText spaced = base;
    spaced.runs[0].style.letter_spacing = 0.005f;  // 5 pixels of a 1000-pixel picture after each letter
    EXPECT_NEAR(width_of(spaced), w0 + 4 * 5, 0.5f);

    CueText boxed = base;
    boxed.runs[0].style.opaque_box = true;
    boxed.runs[0].style.outline_color = Rgba{0, 0, 255, 255};
    const auto box_block = text::shape_cue(fonts, boxed, context);
    ASSERT_TRUE(box_block);
    ASSERT_EQ(box_block->boxes.size(), 1u);
    const text::Image box_image = text::rasterize_block(fonts, *box_block, 4).value();
    const std::uint8_t* corner = box_image.rgba.data() + (std::size_t{5} * box_image.width + 5) * 4;
    EXPECT_EQ(std::vector<std::uint8_t>(corner, corner + 4), (std::vector<std::uint8_t>{0, 0, 255, 255}));

    CueText underlined = base;
    underlined.runs[0].style.underline = true;
    const auto line_block = text::shape_cue(fonts, underlined, context);
    ASSERT_TRUE(line_block && line_block->decorations.size() == 1);
    const text::RunRect line = line_block->decorations[0];
    EXPECT_NEAR(line.width, w0, 0.5f);
    const text::Image line_image = text::rasterize_block(fonts, *line_block, 4).value();
    const auto row = static_cast<std::size_t>(std::lround(line.y + line.height / 2 + 4));
    int white = 0;
    for (std::uint32_t x = 0; x < line_image.width; ++x) white += line_image.rgba[(row * line_image.width + x) * 4] == 255;
    EXPECT_GE(white, static_cast<int>(w0) - 2);
}

TEST(Fonts, AttachedFontsAreSearchedBeforeTheCatalog) {
    text::SubtitleFonts fonts(dejavu_only());
    const auto serif = std::make_shared<const std::vector<FontFamily>>(std::vector<FontFamily>{{.name = "DejaVu Serif"}});
    EXPECT_EQ(fonts.resolved_family(serif, false, false), "DejaVu Sans");  // not in the catalog: the sans family
    EXPECT_EQ(fonts.resolved_family(nullptr, true, false), "DejaVu Sans");  // "Arial" stands for it here

    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", std::ios::binary);
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                    std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes->empty());
    using List = std::vector<std::pair<std::string, std::shared_ptr<const std::vector<std::uint8_t>>>>;
    const text::FontAttachmentList attached = std::make_shared<const List>(
        List{{"serif.ttf", bytes}, {"junk.ttf", std::make_shared<const std::vector<std::uint8_t>>(10, 7)}});
    const std::uint64_t before = fonts.generation();
    fonts.set_attachments(attached);
    EXPECT_EQ(fonts.generation(), before + 1);
    fonts.set_attachments(attached);  // the same list changes nothing
    EXPECT_EQ(fonts.generation(), before + 1);
    EXPECT_EQ(fonts.resolved_family(serif, false, false), "DejaVu Serif");
    fonts.set_attachments(nullptr);
    EXPECT_EQ(fonts.resolved_family(serif, false, false), "DejaVu Sans");
}

TEST(Atlas, SlotsPackTallestFirstWithAGutter) {
    const sprites::AtlasSize one[] = {{100, 20}};
    const auto single = sprites::pack_atlas(one, 1920, 1080);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->size.width, 102u);
    EXPECT_EQ(single->size.height, 22u);
    EXPECT_EQ(single->places[0].x, 1u);
    EXPECT_EQ(single->places[0].y, 1u);

    const sprites::AtlasSize three[] = {{60, 30}, {60, 50}, {60, 40}};
    const auto packed = sprites::pack_atlas(three, 1920, 1080);
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->order, (std::vector<std::size_t>{1, 2, 0}));

    const sprites::AtlasSize too_wide[] = {{8191, 10}};
    EXPECT_FALSE(sprites::pack_atlas(too_wide, 10000, 10000));
    const sprites::AtlasSize too_much[] = {{1000, 1000}, {1000, 1000}, {1000, 1000}};
    EXPECT_FALSE(sprites::pack_atlas(too_much, 1200, 1000));
}

TEST(Atlas, TheCopyPremultipliesInLinearLight) {
    struct Case {
        std::uint8_t alpha, colour, expected;
    } cases[] = {{0, 255, 0}, {255, 255, 255}, {255, 77, 77}, {128, 255, 188}, {128, 0, 0}, {64, 255, 137}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> atlas(4 * 4, 9);
        const std::uint8_t pixel[4] = {c.colour, c.colour, c.colour, c.alpha};
        sprites::blit_premultiplied(atlas, 2, 1, 1, pixel, 1);
        EXPECT_EQ(atlas[12], c.expected) << int(c.alpha) << " " << int(c.colour);
        EXPECT_EQ(atlas[15], c.alpha);
        EXPECT_EQ(atlas[0], 9);  // outside the image nothing changes
    }
    // Rows past the atlas's end are not copied.
    std::vector<std::uint8_t> small(4 * 2, 0);
    const std::vector<std::uint8_t> tall(4 * 3, 255);
    sprites::blit_premultiplied(small, 1, 0, 0, tall, 1);
    EXPECT_EQ(small[7], 255);
}

// The alpha of an RGBA picture thresholded at half, cut to its bounding box.
struct Mask {
    int width = 0, height = 0;
    std::vector<bool> on;
};
Mask cut(const std::vector<std::uint8_t>& rgba, int width, int height) {
    int x0 = width, y0 = height, x1 = -1, y1 = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (rgba[(static_cast<std::size_t>(y) * width + x) * 4 + 3] >= 128) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    Mask mask{x1 - x0 + 1, y1 - y0 + 1, {}};
    if (x1 < 0) return {};
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) mask.on.push_back(rgba[(static_cast<std::size_t>(y) * width + x) * 4 + 3] >= 128);
    return mask;
}

TEST(Glyphs, OutlinedHelloMatchesAReferenceDrawing) {
    test::TempDir dir;
    const auto raw = dir.path() / "hello.rgba";
    // ImageMagick's own FreeType drawing: 40-pixel DejaVu Sans, a 6-pixel stroke centred on the
    // outline (3 pixels outside), white fill.
    ASSERT_TRUE(test::run_tool({"convert", "-size", "300x100", "xc:none", "-font", kDejaVu, "-pointsize", "40", "-density",
                                "72", "-fill", "white", "-stroke", "black", "-strokewidth", "6", "-annotate", "+20+60",
                                "Hello", "-depth", "8", "rgba:" + raw.string()}));
    std::ifstream in(raw, std::ios::binary);
    const std::vector<std::uint8_t> reference((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(reference.size(), 300u * 100 * 4);

    text::SubtitleFonts fonts(dejavu_only());
    const text::ShapeContext context{.picture_width = 1000, .picture_height = 1000, .canvas_height = 1000,
                                     .font_size = 0.04f, .wrap_width = 1000, .outline_px = 3};
    const auto block = text::shape_cue(fonts, plain("Hello"), context);
    ASSERT_TRUE(block);
    const text::Image ours = text::rasterize_block(fonts, *block, 8).value();

    const Mask a = cut(ours.rgba, static_cast<int>(ours.width), static_cast<int>(ours.height));
    const Mask b = cut(reference, 300, 100);
    ASSERT_GT(b.width, 0);
    EXPECT_NEAR(a.width, b.width, 2);
    EXPECT_NEAR(a.height, b.height, 2);
    int both = 0, either = 0;
    for (int y = 0; y < std::max(a.height, b.height); ++y)
        for (int x = 0; x < std::max(a.width, b.width); ++x) {
            const bool in_a = x < a.width && y < a.height && a.on[static_cast<std::size_t>(y) * a.width + x];
            const bool in_b = x < b.width && y < b.height && b.on[static_cast<std::size_t>(y) * b.width + x];
            both += in_a && in_b;
            either += in_a || in_b;
        }
    EXPECT_GT(static_cast<double>(both) / either, 0.85);
    // White letters inside a black outline.
    int white = 0, black = 0;
    for (std::size_t i = 0; i < ours.rgba.size(); i += 4) {
        if (ours.rgba[i + 3] < 255) continue;
        white += ours.rgba[i] == 255;
        black += ours.rgba[i] == 0;
    }
    EXPECT_GT(white, 100);
    EXPECT_GT(black, 100);
}

// The mean column of opaque pixels of one plane.
double mean_column(std::span<const std::uint8_t> plane, std::uint32_t width) {
    double sum = 0, count = 0;
    for (std::size_t i = 0; i < plane.size(); i += 4)
        if (plane[i + 3] > 128) {
            sum += static_cast<double>((i / 4) % width);
            ++count;
        }
    return count ? sum / count : -1;
}

TEST(FrameLayout, ACueWithDepthGetsOneCanvasPerEyeMovedApart) {
    SubtitleRenderer renderer(dejavu_only());
    renderer.set_canvas_mode(true);
    const SubtitleLayoutSettings settings;
    Cue flat = cue_from_plain_text("Depth");
    flat.start = MediaTime{0};
    flat.end = MediaTime{50'000'000};
    SubtitleFrame frame;
    layout_subtitle_frame(frame, renderer, 800, 400, settings, std::span(&flat, 1), 1, 1, 4, MediaTime{10'000'000});
    EXPECT_EQ(frame.depth_mode, kNoCueDepth);
    EXPECT_EQ(frame.planes, 1u);
    ASSERT_EQ(frame.atlas.size(), 800u * 400 * 4);
    const double centre = mean_column(frame.atlas, 800);
    EXPECT_NEAR(centre, 400, 4);
    // The bottom stack hangs on its line: the text ends above 0.85 of the height.
    const std::array<float, 4> bounds = renderer.sprites().at(0).bounds;
    EXPECT_NEAR(bounds[1] + bounds[3], 0.85f * 400, 1.0f);

    Cue deep = flat;
    deep.text().depth = make_scalar_track({{.time = MediaTime{0}, .value = 0.01f}});
    layout_subtitle_frame(frame, renderer, 800, 400, settings, std::span(&deep, 1), 1, 1, 4, MediaTime{10'000'000});
    EXPECT_EQ(frame.depth_mode, 0);
    ASSERT_EQ(frame.planes, 2u);
    ASSERT_EQ(frame.atlas.size(), 800u * 400 * 4 * 2);
    const double first = mean_column(frame.atlas.first(800 * 400 * 4), 800);
    const double second = mean_column(frame.atlas.subspan(800 * 400 * 4), 800);
    // A disparity of 0.01 of the 800-pixel picture: 4 pixels each way.
    EXPECT_NEAR(first - centre, 4, 0.6);
    EXPECT_NEAR(second - centre, -4, 0.6);

    layout_subtitle_frame(frame, renderer, 800, 400, settings, {}, 1, 1, 4, MediaTime{});
    EXPECT_EQ(frame.depth_mode, kNothingToDraw);
}

TEST(FrameLayout, PositionedAndMarginCuesStandWhereTheyAsk) {
    SubtitleRenderer renderer(dejavu_only());
    // A 1000 x 500 picture in the middle of a 1200 x 500 canvas.
    const SubtitleLayoutSettings settings{.picture_aspect = 2.0f};
    Cue placed = cue_from_plain_text("Here");
    placed.text().position = FixedPosition{0.25f, 0.5f};
    placed.text().align_h = HorizontalAlign::Left;
    placed.text().align_v = VerticalAlign::Top;
    Cue centred = cue_from_plain_text("There");
    centred.text().position = FixedPosition{0.5f, 0.5f};
    centred.text().align_h = HorizontalAlign::Center;
    centred.text().align_v = VerticalAlign::Middle;
    Cue margin = cue_from_plain_text("Margin");
    margin.text().margins = CueMargins{.left = 0.1f, .right = 0.0f, .vertical = 0.1f};
    margin.text().align_h = HorizontalAlign::Left;
    const Cue cues[] = {placed, centred, margin};
    SubtitleFrame frame;
    layout_subtitle_frame(frame, renderer, 1200, 500, settings, cues, 1, 1, 4, MediaTime{});
    EXPECT_EQ(renderer.picture_rect(), (std::array<float, 4>{100, 0, 1000, 500}));
    ASSERT_EQ(renderer.sprites().size(), 3u);
    // Drawing order: the plain and margin stacks, then the positioned cues.
    const auto& m = renderer.sprites()[0].bounds;
    EXPECT_NEAR(m[0], 100 + 0.1f * 1000, 0.5f);
    EXPECT_NEAR(m[1] + m[3], 0.9f * 500, 0.5f);
    const auto& p = renderer.sprites()[1].bounds;
    EXPECT_NEAR(p[0], 100 + 250, 0.5f);
    EXPECT_NEAR(p[1], 250, 0.5f);
    const auto& c = renderer.sprites()[2].bounds;
    EXPECT_NEAR(c[0] + c[2] / 2, 600, 0.5f);
    EXPECT_NEAR(c[1] + c[3] / 2, 250, 0.5f);
}

TEST(FrameLayout, ATurnedCueStandsUpright) {
    SubtitleRenderer renderer(dejavu_only());
    Cue turned = cue_from_plain_text("Turned word");
    turned.text().runs[0].style.rotation_z = 90.0f;
    turned.text().position = FixedPosition{0.5f, 0.5f};
    turned.text().align_v = VerticalAlign::Middle;
    SubtitleFrame frame;
    layout_subtitle_frame(frame, renderer, 800, 800, SubtitleLayoutSettings{}, std::span(&turned, 1), 1, 1, 4, MediaTime{});
    ASSERT_EQ(renderer.sprites().size(), 1u);
    EXPECT_EQ(renderer.sprites()[0].rotation_mode, 0);
    EXPECT_NEAR(renderer.sprites()[0].rotation, 1.5707964f, 1e-5f);
    EXPECT_NEAR(renderer.sprites()[0].pivot_x, 400, 0.5f);

    renderer.set_canvas_mode(true);
    layout_subtitle_frame(frame, renderer, 800, 800, SubtitleLayoutSettings{}, std::span(&turned, 1), 1, 1, 4, MediaTime{});
    int x0 = 800, x1 = 0, y0 = 800, y1 = 0;
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 800; ++x)
            if (frame.atlas[(static_cast<std::size_t>(y) * 800 + x) * 4 + 3] > 128)
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    ASSERT_LT(x0, x1);
    EXPECT_GT(y1 - y0, 3 * (x1 - x0));  // the word runs up the picture
    EXPECT_NEAR((x0 + x1) / 2.0, 400, 6);
    EXPECT_NEAR((y0 + y1) / 2.0, 400, 6);
}

Cue picture_cue(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
    CuePicture picture{.x = x, .y = y, .width = w, .height = h, .canvas_width = 1920, .canvas_height = 1080};
    picture.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::size_t{w} * h * 4, 255);
    Cue cue;
    cue.body = picture;
    return cue;
}

TEST(FrameLayout, PicturesFollowTheUsersSizeAndSplitIntoEyes) {
    SubtitleRenderer renderer(dejavu_only());
    const Cue third = picture_cue(640, 900, 640, 100);
    SubtitleFrame frame;
    struct Case {
        const char* name;
        float font_size;
        std::array<float, 4> bounds;
    } cases[] = {
        {"neutral size: authored place", 0.04f, {640, 900, 640, 100}},
        {"double size about the bottom centre", 0.08f, {320, 800, 1280, 200}},
        {"half size", 0.02f, {800, 950, 320, 50}},
    };
    for (const Case& c : cases) {
        layout_subtitle_frame(frame, renderer, 1920, 1080, {.font_size = c.font_size}, std::span(&third, 1), 1, 1, 4, MediaTime{});
        ASSERT_EQ(renderer.sprites().size(), 1u) << c.name;
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(renderer.sprites()[0].bounds[i], c.bounds[i], 0.5f) << c.name << " " << i;
    }
    // Covering three quarters of the width, a doubled picture is held to what the canvas fits.
    const Cue wide = picture_cue(240, 900, 1440, 100);
    layout_subtitle_frame(frame, renderer, 1920, 1080, {.font_size = 0.08f}, std::span(&wide, 1), 1, 1, 4, MediaTime{});
    EXPECT_NEAR(renderer.sprites().at(0).bounds[2], 1920, 0.5f);

    // A side-by-side picture gives each eye its half.
    const Cue packed = picture_cue(100, 900, 1700, 100);
    layout_subtitle_frame(frame, renderer, 1920, 1080, {}, std::span(&packed, 1), 1, 1, 1, MediaTime{});
    ASSERT_EQ(renderer.sprites().size(), 2u);
    EXPECT_EQ(renderer.sprites()[0].eyes, 1);
    EXPECT_EQ(renderer.sprites()[1].eyes, 2);
    EXPECT_EQ(frame.eye_count, 2u);
    EXPECT_NEAR(renderer.sprites()[0].bounds[0], 200, 0.5f);  // half-width views stretched to the picture
}

TEST(FrameLayout, WithoutCanvasModeTheImagesGoToTheAtlas) {
    SubtitleRenderer renderer(dejavu_only());
    Cue top = cue_from_plain_text("Top");
    top.text().align_v = VerticalAlign::Top;
    Cue bottom = cue_from_plain_text("Bottom line");
    const Cue cues[] = {top, bottom};
    SubtitleFrame frame;
    layout_subtitle_frame(frame, renderer, 1920, 1080, SubtitleLayoutSettings{}, cues, 1, 1, 4, MediaTime{});
    ASSERT_EQ(renderer.sprites().size(), 2u);
    EXPECT_EQ(frame.planes, 1u);
    EXPECT_LT(frame.atlas_width, 1920u);
    EXPECT_EQ(frame.atlas.size(), std::size_t{frame.atlas_width} * frame.atlas_height * 4);
    // The top stack hangs below the line mirrored into the top half, the bottom one above 0.85.
    EXPECT_NEAR(renderer.sprites()[0].bounds[1], 0.15f * 1080, 1.0f);
    EXPECT_NEAR(renderer.sprites()[1].bounds[1] + renderer.sprites()[1].bounds[3], 0.85f * 1080, 1.0f);
    EXPECT_FALSE(renderer.time_dependent());
}

// Sizes a script asks for are bounded where the ASS reader takes them, and what still cannot be
// drawn (a line far wider than any image may be) is left out with a warning instead of taking
// the renderer down.
TEST(FrameLayout, HugeSizesFromAScriptAreBoundedOrLeftOut) {
    const ass::SubtitleDecoderContext script = ass::parse_ass_header(
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, ScaleX, ScaleY, Outline, Shadow, Spacing\n"
        "Style: Huge,DejaVu Sans,1e9,&H00FFFFFF,1e9,100,1e9,1e9,1e9\n",
        std::nullopt);
    ASSERT_EQ(script.styles.size(), 1u);
    const CueStyle& style = script.styles[0].style;
    EXPECT_LE(style.font_size->value, ass::kMaxFontSizeFrames);
    EXPECT_LE(*style.scale_x, ass::kMaxGlyphScale);
    EXPECT_LE(*style.outline_width, ass::kMaxBorderFrames);
    EXPECT_LE(*style.shadow_offset, ass::kMaxBorderFrames);
    EXPECT_LE(*style.letter_spacing, 1.0f);
    ass::SubtitleDecoderContext context = script;
    context.is_ass_codec = true;
    const CueText scaled = ass::ass_event_to_cue("0,0,Huge,,0,0,0,,{\\fscy99999}Hello", std::chrono::seconds(2), context);
    ASSERT_FALSE(scaled.runs.empty());
    EXPECT_LE(*scaled.runs[0].style.scale_y, ass::kMaxGlyphScale);
    const CueText tagged = ass::ass_event_to_cue("0,0,Default,,0,0,0,,{\\fs99999999\\bord1e12}Hello",
                                                 std::chrono::seconds(2), context);
    ASSERT_FALSE(tagged.runs.empty());
    EXPECT_LE(tagged.runs[0].style.font_size->value, ass::kMaxFontSizeFrames);
    EXPECT_LE(*tagged.runs[0].style.outline_width, ass::kMaxBorderFrames);

    SubtitleRenderer renderer(dejavu_only());
    const auto timed = [](Cue cue) {
        cue.start = MediaTime{0};
        cue.end = MediaTime{20'000'000};
        return cue;
    };
    Cue huge = timed(cue_from_plain_text(""));
    huge.body = tagged;
    Cue line = timed(cue_from_plain_text(std::string(4000, 'W')));
    line.text().wrap = WrapMode::None;
    line.text().runs[0].style.font_size = FontSize{FontSize::Kind::FrameHeight, 0.2f};
    const Cue cues[] = {huge, line, timed(cue_from_plain_text("Fine"))};
    test::LogCapture log;
    SubtitleFrame frame;
    // The bounded huge cue takes long to draw: the others may come in the next layouts.
    for (int layouts = 0; layouts == 0 || (renderer.is_incomplete() && layouts < 10); ++layouts)
        layout_subtitle_frame(frame, renderer, 1280, 720, SubtitleLayoutSettings{}, cues, 1, 1, 4, MediaTime{10'000'000});
    EXPECT_FALSE(renderer.is_incomplete());
    EXPECT_NE(frame.depth_mode, kNothingToDraw);
    EXPECT_FALSE(renderer.sprites().empty());
    EXPECT_EQ(log.matching("is too large to draw; it is left out").size(), 1u);  // the long line only
    for (const SubtitleSprite& sprite : renderer.sprites()) {
        EXPECT_LE(sprite.width, text::kMaxImageSide);
        EXPECT_LE(sprite.height, text::kMaxImageSide);
    }
}

// Hundreds of moving lines at once: a layout shapes and draws only a few new ones and leaves the
// rest to the next layouts; once drawn, they are kept, so a layout at a later time (the lines
// have moved) draws nothing anew.
TEST(FrameLayout, ManyAnimatedLinesAreDrawnOverSeveralLayoutsAndKept) {
    constexpr std::size_t kLines = 300;
    SubtitleRenderer renderer(dejavu_only());
    std::vector<Cue> cues;
    for (std::size_t i = 0; i < kLines; ++i) {
        Cue cue = cue_from_plain_text("Line " + std::to_string(i));
        cue.end = MediaTime{600'000'000};
        cue.text().position = make_motion_track(
            {MotionKeyframe{MediaTime{0}, 0.1f, static_cast<float>(i % 50) / 50.0f, {}}, MotionKeyframe{MediaTime{600'000'000}, 0.9f, 0.5f, {}}});
        cues.push_back(std::move(cue));
    }
    SubtitleFrame frame;
    const SubtitleLayoutSettings settings;
    layout_subtitle_frame(frame, renderer, 1280, 720, settings, cues, 1, 1, 4, MediaTime{0});
    EXPECT_TRUE(renderer.is_incomplete());
    EXPECT_FALSE(renderer.sprites().empty());
    int layouts = 1;
    for (; renderer.is_incomplete() && layouts < 1000; ++layouts)
        layout_subtitle_frame(frame, renderer, 1280, 720, settings, cues, 1, 1, 4, MediaTime{layouts * 166'667});
    EXPECT_GE(layouts, 3);
    EXPECT_FALSE(renderer.is_incomplete());
    EXPECT_TRUE(renderer.time_dependent());
    // Every line has moved: a layout that drew them anew would run out of its budget again.
    layout_subtitle_frame(frame, renderer, 1280, 720, settings, cues, 1, 1, 4, MediaTime{300'000'000});
    EXPECT_FALSE(renderer.is_incomplete());
    EXPECT_NE(frame.depth_mode, kNothingToDraw);
}

}  // namespace
}  // namespace nuvra::subtitle::renderer
