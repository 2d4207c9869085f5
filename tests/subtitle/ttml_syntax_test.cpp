// TTML grammars, styling and document reading.
#include <gtest/gtest.h>

#include <cmath>

#include "subtitle/ttml/internal/computed_style.h"
#include "core/text_encoding/text_encoding.h"
#include "subtitle/ttml/internal/encoding.h"
#include "subtitle/ttml/internal/styles.h"
#include "subtitle/ttml/internal/timing.h"
#include "subtitle/ttml/internal/tree.h"
#include "subtitle/ttml/ttml.h"

namespace nuvra::subtitle::ttml {
namespace {

using text_encoding::convert_to_utf8;
using text_encoding::decode_utf16_bytes;

TEST(TtmlTime, Expressions) {
    TtmlTimingParameters p;
    p.frame_rate = 24;
    p.sub_frame_rate = 2;
    p.tick_rate = 90000;
    struct Case {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"01:02:03.5", 3723.5}, {"00:00:01:12", 1.5}, {"00:00:01:12.1", 1 + 12.5 / 24}, {"00:90:75", 5475},
        {"1:2", std::nullopt},  {"1:2:3:4:5", std::nullopt}, {"1.5h", 5400}, {"250ms", 0.25}, {"2m", 120},
        {"48f", 2},             {"9000t", 0.1},   {" 3s ", 3},            {"5", std::nullopt}, {"-1s", std::nullopt},
        {"10 s", std::nullopt}, {"", std::nullopt}, {"s", std::nullopt},  {"00:-1:00", std::nullopt},
        {"1e400s", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto v = parse_time_expression(p, c.text);
        ASSERT_EQ(v.has_value(), c.seconds.has_value()) << c.text;
        if (v) {
            EXPECT_NEAR(*v, *c.seconds, 1e-9) << c.text;
        }
    }
    TtmlTimingParameters pal;
    pal.frame_rate = 25;
    EXPECT_DOUBLE_EQ(*parse_time_expression(pal, "50f"), 2.0);
}

TEST(TtmlStyles, Lengths) {
    using U = TtmlLength::Unit;
    struct Case {
        const char* text;
        std::optional<U> unit;
        float value;
    } cases[] = {{"1.5em", U::Em, 1.5f}, {"10px", U::Px, 10}, {"-2c", U::C, -2}, {"50%", U::Percent, 50},
                 {"3rw", U::Rw, 3},      {"1e1rh", U::Rh, 10}, {"10", std::nullopt, 0}, {"10 px", std::nullopt, 0},
                 {"10PX", std::nullopt, 0}, {"e5px", std::nullopt, 0}, {"em", std::nullopt, 0}};
    for (const Case& c : cases) {
        const auto l = parse_ttml_length(c.text);
        ASSERT_EQ(l.has_value(), c.unit.has_value()) << c.text;
        if (l) {
            EXPECT_EQ(l->unit, *c.unit) << c.text;
            EXPECT_FLOAT_EQ(l->value, c.value) << c.text;
        }
    }
}

TEST(TtmlStyles, Colours) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> rgba;
    } cases[] = {
        {"#FF000080", 0x800000FFu}, {"#f00", std::nullopt},          {"rgb( 255 , 0 , 0 )", 0xFF0000FFu},
        {"rgba(1,2,3)", std::nullopt}, {"rgb(256,0,0)", std::nullopt}, {"Cyan", 0xFFFFFF00u},
        {"transparent", 0u},        {"hsl(0,0%,0%)", std::nullopt},   {"rgba(0,0,255,+7)", 0x07FF0000u},
        {"#12345G", std::nullopt},  {"rgb (1,2,3)", 0xFF030201u},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_ttml_color(c.text), c.rgba) << c.text;
}

TEST(TtmlStyles, FontFamilies) {
    const auto families = ttml_font_families("'Noto Sans', proportionalSansSerif,, sans-serif, \"monospaceSerif\"");
    ASSERT_EQ(families.size(), 4u);
    EXPECT_EQ(families[0], (FontFamily{FontFamily::Kind::Named, "Noto Sans"}));
    EXPECT_EQ(families[1].kind, FontFamily::Kind::SansSerif);
    EXPECT_EQ(families[2], (FontFamily{FontFamily::Kind::Named, "sans-serif"}));
    EXPECT_EQ(families[3].kind, FontFamily::Kind::Monospace);
}

TtmlElement element_with(std::vector<TtmlAttribute> attributes, std::vector<TtmlContent> children = {}) {
    TtmlElement e;
    e.kind = TtmlElementKind::P;
    e.attributes = std::move(attributes);
    e.children = std::move(children);
    return e;
}

TEST(TtmlStyles, InlineOverNestedOverReferenced) {
    TtmlStyleSheet sheet;
    sheet.definitions["s"] = {{}, {{TtmlStyleKind::Color, "red"}, {TtmlStyleKind::FontStyle, "italic"}}};
    TtmlElement nested;
    nested.kind = TtmlElementKind::Style;
    nested.attributes = {{"color", "green", TtmlNamespace::Styling}, {"textAlign", "end", TtmlNamespace::Styling}};
    const TtmlElement p = element_with({{"style", "s", TtmlNamespace::None}, {"color", "blue", TtmlNamespace::Styling},
                                        {"color", "x", TtmlNamespace::None}},
                                       {TtmlContent{nested}});
    const PropertyList props = element_style_properties(sheet, p);
    EXPECT_EQ(*find_property(props, TtmlStyleKind::Color), "blue");
    EXPECT_EQ(*find_property(props, TtmlStyleKind::TextAlign), "end");
    EXPECT_EQ(*find_property(props, TtmlStyleKind::FontStyle), "italic");
    const TtmlElement q = element_with({{"style", "s", TtmlNamespace::None}}, {TtmlContent{nested}});
    EXPECT_EQ(*find_property(element_style_properties(sheet, q), TtmlStyleKind::Color), "green");
}

TEST(TtmlStyles, CyclesAndDeepChains) {
    TtmlStyleSheet sheet;
    sheet.definitions["A"] = {{"B"}, {{TtmlStyleKind::Color, "red"}}};
    sheet.definitions["B"] = {{"A"}, {{TtmlStyleKind::Color, "blue"}, {TtmlStyleKind::FontWeight, "bold"}}};
    const PropertyList props = element_style_properties(sheet, element_with({{"style", "A missing", TtmlNamespace::None}}));
    EXPECT_EQ(*find_property(props, TtmlStyleKind::Color), "red");
    EXPECT_EQ(*find_property(props, TtmlStyleKind::FontWeight), "bold");
    EXPECT_FALSE(sheet.resolved.contains("A"));
    TtmlStyleSheet chain;
    for (int i = 0; i < 70; ++i) {
        const std::string next = i + 1 < 70 ? "s" + std::to_string(i + 1) : "";
        chain.definitions["s" + std::to_string(i)] = {next.empty() ? std::vector<std::string>{} : std::vector{next},
                                                      {{TtmlStyleKind::Opacity, std::to_string(i)}}};
    }
    chain.definitions["s69"].properties.push_back({TtmlStyleKind::Color, "deep"});
    chain.definitions["s63"].properties.push_back({TtmlStyleKind::Visibility, "level64"});
    const PropertyList deep = element_style_properties(chain, element_with({{"style", "s0", TtmlNamespace::None}}));
    EXPECT_EQ(find_property(deep, TtmlStyleKind::Color), nullptr);
    EXPECT_EQ(*find_property(deep, TtmlStyleKind::Visibility), "level64");
}

TtmlDocumentParameters params_with_root(float w, float h) {
    TtmlDocumentParameters p;
    p.has_root_extent = true;
    p.root_width = w;
    p.root_height = h;
    p.aspect_ratio = w / h;
    return p;
}

TtmlComputedStyle apply(const TtmlComputedStyle& parent, PropertyList props, const TtmlDocumentParameters& p,
                        std::optional<TtmlNodeKind> kind = TtmlNodeKind::Span) {
    return apply_ttml_style(parent, props, p, kind);
}

TEST(TtmlComputed, FontSizeAndInheritance) {
    const TtmlDocumentParameters p;
    TtmlComputedStyle root;
    root.font_size = 1.0f / 15;
    using K = TtmlStyleKind;
    EXPECT_FLOAT_EQ(apply(root, {{K::FontSize, "2c"}}, p).font_size, 2.0f / 15);
    EXPECT_FLOAT_EQ(apply(root, {{K::FontSize, "150%"}}, p).font_size, 1.5f / 15);
    EXPECT_FLOAT_EQ(apply(root, {{K::FontSize, "0px"}}, p).font_size, 1.0f / 15);
    EXPECT_FLOAT_EQ(apply(root, {{K::FontSize, "-1c"}}, p).font_size, 1.0f / 15);
    const TtmlComputedStyle two = apply(root, {{K::FontSize, "1c 2c"}}, p);
    EXPECT_TRUE(two.has_h_font_size);
    EXPECT_FLOAT_EQ(two.h_font_size, 1.0f / 32 * p.aspect_ratio);
    EXPECT_FLOAT_EQ(two.font_size, 2.0f / 15);
    const TtmlComputedStyle half = apply(apply(root, {{K::Opacity, "0.5"}}, p), {{K::Opacity, "0.5"}}, p);
    EXPECT_FLOAT_EQ(half.opacity, 0.25f);
    EXPECT_FLOAT_EQ(apply(half, {{K::Opacity, "2"}}, p).opacity, 0.25f);
    const TtmlComputedStyle italic_bold = apply(root, {{K::FontStyle, "oblique"}, {K::FontWeight, "bold"}}, p);
    const TtmlComputedStyle normal = apply(italic_bold, {{K::FontStyle, "normal"}, {K::FontWeight, "heavy"}}, p);
    EXPECT_FALSE(normal.italic);
    EXPECT_EQ(normal.bold, 1);
    const TtmlComputedStyle both = apply(root, {{K::TextDecoration, "underline lineThrough overline"}}, p);
    EXPECT_TRUE(both.underline && both.line_through);
    const TtmlComputedStyle none = apply(both, {{K::TextDecoration, " none "}}, p);
    EXPECT_FALSE(none.underline || none.line_through);
    EXPECT_EQ(apply(root, {{K::WritingMode, "tbrl"}}, p).writing_mode, WritingMode::VerticalRl);
    EXPECT_EQ(apply(root, {{K::WritingMode, "tblr"}}, p).writing_mode, WritingMode::VerticalLr);
    EXPECT_EQ(apply(root, {{K::WritingMode, "tbrll"}}, p).writing_mode, WritingMode::Horizontal);
}

TEST(TtmlComputed, BackgroundsOutlinesAndShadows) {
    using K = TtmlStyleKind;
    const TtmlDocumentParameters p = params_with_root(1920, 1080);
    TtmlComputedStyle root;
    const TtmlComputedStyle div = apply(root, {{K::BackgroundColor, "red"}}, p, TtmlNodeKind::Div);
    EXPECT_FALSE(div.has_background);
    const TtmlComputedStyle span = apply(root, {{K::BackgroundColor, "red"}}, p, TtmlNodeKind::Span);
    EXPECT_TRUE(span.has_background);
    EXPECT_FALSE(apply(span, {{K::BackgroundColor, "transparent"}}, p).has_background);
    EXPECT_FALSE(apply(span, {}, p, TtmlNodeKind::Div).has_background);
    const TtmlComputedStyle outlined = apply(root, {{K::TextOutline, "yellow 0.1c"}}, p);
    EXPECT_EQ(outlined.outline_kind, PaintKind::Own);
    EXPECT_FLOAT_EQ(outlined.outline_width, 0.1f / 15);
    EXPECT_EQ(apply(root, {{K::TextOutline, "yellow"}}, p).outline_kind, PaintKind::None);
    EXPECT_FLOAT_EQ(apply(root, {{K::TextOutline, "-1px"}}, p).outline_width, 0.0f);
    const TtmlComputedStyle shadow = apply(root, {{K::TextShadow, "2px 3px red"}}, p);
    EXPECT_FLOAT_EQ(shadow.shadow_offset, 3.0f / 1080);
    EXPECT_EQ(shadow.shadow_kind, PaintKind::Own);
    EXPECT_EQ(apply(root, {{K::TextShadow, "2px"}}, p).shadow_kind, PaintKind::None);
}

TEST(TtmlComputed, RegionRectangles) {
    using K = TtmlStyleKind;
    const TtmlDocumentParameters p;
    const auto rect = [&](PropertyList props) { return ttml_region_rect(props, p, 1.0f / 15); };
    const TtmlRegionRect whole = rect({});
    EXPECT_FLOAT_EQ(whole.width, 1);
    EXPECT_FLOAT_EQ(whole.x, 0);
    const TtmlRegionRect bottom = rect({{K::Extent, "50% 20%"}, {K::Position, "center bottom"}});
    EXPECT_FLOAT_EQ(bottom.x, 0.25f);
    EXPECT_FLOAT_EQ(bottom.y, 0.8f);
    const TtmlRegionRect offset = rect({{K::Extent, "50% 20%"}, {K::Position, "right 10% top 5%"}});
    EXPECT_FLOAT_EQ(offset.x, 0.45f);
    EXPECT_FLOAT_EQ(offset.y, 0.04f);
    const TtmlRegionRect cells = rect({{K::Extent, "80% 10%"}, {K::Position, "left 2c bottom"}});
    EXPECT_FLOAT_EQ(cells.x, 2.0f / 32);
    EXPECT_FLOAT_EQ(cells.y, 0.9f);
    const TtmlRegionRect origin = rect({{K::Extent, "50% 50%"}, {K::Origin, "10% 20%"}});
    EXPECT_FLOAT_EQ(origin.x, 0.1f);
    EXPECT_FLOAT_EQ(origin.y, 0.2f);
    const TtmlRegionRect no_root = rect({{K::Extent, "100px 100px"}, {K::Origin, "10px 10px"}});
    EXPECT_FLOAT_EQ(no_root.width, 1);
    EXPECT_FLOAT_EQ(no_root.x, 0);
    const TtmlRegionRect clamped = rect({{K::Extent, "150% -10%"}});
    EXPECT_FLOAT_EQ(clamped.width, 1);
    EXPECT_FLOAT_EQ(clamped.height, 0);
}

TEST(TtmlTree, NamespacesAndKinds) {
    std::vector<NamespaceBinding> none;
    EXPECT_EQ(resolve_ttml_prefix("", none), TtmlNamespace::Tt);
    EXPECT_EQ(resolve_ttml_prefix("tts", none), TtmlNamespace::Styling);
    EXPECT_EQ(resolve_ttml_prefix("xml", none), TtmlNamespace::Xml);
    EXPECT_EQ(resolve_ttml_prefix("foo", none), TtmlNamespace::Other);
    const std::vector<NamespaceBinding> bound = {{"s", "http://www.w3.org/ns/ttml#styling"},
                                                 {"d", "http://www.w3.org/2006/10/ttaf1"},
                                                 {"m", "http://www.w3.org/ns/ttml#metadata"},
                                                 {"", "http://example.com/other"}};
    EXPECT_EQ(resolve_ttml_prefix("s", bound), TtmlNamespace::Styling);
    EXPECT_EQ(resolve_ttml_prefix("d", bound), TtmlNamespace::Tt);
    EXPECT_EQ(resolve_ttml_prefix("m", bound), TtmlNamespace::Other);
    EXPECT_EQ(resolve_ttml_prefix("", bound), TtmlNamespace::Other);
}

std::string nested(int depth, bool empty_innermost) {
    std::string doc;
    for (int i = 0; i < depth; ++i) doc += i == 0 ? "<tt>" : "<div>";
    if (empty_innermost) doc += "<br/>";
    return doc;
}

TEST(TtmlDocument, ErrorsHaveTheirMessages) {
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "not a TTML document"},
        {"<!-- only a comment -->", "not a TTML document"},
        {R"(<tt xmlns="http://example.com/x"/>)", "not a TTML document"},
        {"<p>hi</p><tt/>", "not a TTML document"},
        {nested(257, false), "TTML nested deeper than 256 elements"},
        {"<tt><p a=\"1>", "broken TTML at byte 4: unterminated tag"},
        {"<tt>a < b</tt>", "broken TTML at byte 6: '<' does not start a tag"},
        {"<tt/></tt>", "broken TTML at byte 5: end tag </tt> without an open element"},
        {"<tt><!-- open", "broken TTML at byte 8: unterminated comment"},
    };
    for (const Case& c : cases) {
        const auto result = read_ttml_bytes(c.text, std::nullopt);
        ASSERT_FALSE(result.has_value()) << c.text.substr(0, 60);
        EXPECT_EQ(result.error().text(), c.message);
    }
    EXPECT_TRUE(read_ttml_bytes(nested(256, false), std::nullopt).has_value());
    EXPECT_TRUE(read_ttml_bytes(nested(256, true), std::nullopt).has_value());
    const auto missing = read_ttml_document("/nonexistent/file.ttml", std::nullopt);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().text().starts_with("could not read the subtitle file: ")) << missing.error().text();
}

TEST(TtmlDocument, TolerantTree) {
    const auto tree = build_ttml_tree(
        "<?xml version=\"1.0\"?><!DOCTYPE tt [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<tt><p>a&nbsp;b&#x41;&#66;&x;<![CDATA[<c>]]></span><q bad x='1' y=2 z=\"&lt;\">t</tt>");
    ASSERT_TRUE(tree.has_value());
    const TtmlElement& root = **tree;
    ASSERT_EQ(root.children.size(), 2u);  // the p closed by </span>, then the q
    const TtmlElement* p = root.children[0].element();
    ASSERT_EQ(p->children.size(), 1u);
    EXPECT_EQ(std::get<std::string>(p->children[0].value), "a&nbsp;bAB&x;<c>");
    const TtmlElement* q = root.children[1].element();
    ASSERT_EQ(q->attributes.size(), 2u);
    EXPECT_EQ(q->attributes[0].local_name, "x");
    EXPECT_EQ(q->attributes[1].value, "<");
}

TEST(TtmlDocument, Encodings) {
    // UTF-16 LE with BOM and a lone high surrogate before a letter.
    const std::string utf16("\xFF\xFE\x3C\x00\x74\x00\x3E\x00\x00\xD8\x41\x00", 12);
    EXPECT_EQ(decode_document_text(utf16), "<t>\xEF\xBF\xBD" "A");
    EXPECT_EQ(decode_utf16_bytes(std::string("\x00\x41\x00", 3), true), "A");
    EXPECT_EQ(decode_utf16_bytes(std::string("\xD8\x3D\xDE\x00", 4), true), "\xF0\x9F\x98\x80");
    EXPECT_EQ(decode_document_text("\xEF\xBB\xBFok\xFF"), "ok\xEF\xBF\xBD");
    // Latin-1 text is detected and converted, not dropped.
    const std::string latin = convert_to_utf8("caf\xE9", "ISO-8859-1");
    EXPECT_EQ(latin, "caf\xC3\xA9");
    EXPECT_EQ(convert_to_utf8("a\xFF" "b", "UTF-8"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(convert_to_utf8("x", "no-such-charset"), "x");
}

}  // namespace
}  // namespace nuvra::subtitle::ttml
