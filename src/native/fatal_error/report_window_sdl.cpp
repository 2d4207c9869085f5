// The report window: a read-only, scrollable text field and the Copy and Close buttons at the
// lower right. Drawn with SDL's software renderer: the GPU driver may be what failed.
#include <algorithm>
#include <cmath>
#include <cerrno>
#include <chrono>
#include <vector>
#include <unistd.h>

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include "native/fatal_error/internal/report_window_sdl.h"
#include "platform/window/window.h"

namespace nuvra::native::fatal_error::internal {
namespace {

constexpr auto kClipboardKeepLimit = std::chrono::minutes(10);

template <class T, void (*Free)(T*)>
struct SdlDeleter {
    void operator()(T* p) const { if (p) Free(p); }
};
using WindowPtr = std::unique_ptr<SDL_Window, SdlDeleter<SDL_Window, SDL_DestroyWindow>>;
using RendererPtr = std::unique_ptr<SDL_Renderer, SdlDeleter<SDL_Renderer, SDL_DestroyRenderer>>;
using TexturePtr = std::unique_ptr<SDL_Texture, SdlDeleter<SDL_Texture, SDL_DestroyTexture>>;
using SurfacePtr = std::unique_ptr<SDL_Surface, SdlDeleter<SDL_Surface, SDL_FreeSurface>>;
using FontPtr = std::unique_ptr<TTF_Font, SdlDeleter<TTF_Font, TTF_CloseFont>>;

// The desktop's sans-serif font file, as fontconfig resolves it.
std::string sans_serif_font_file() {
    std::string file;
    if (!FcInit()) return file;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* path = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) file = reinterpret_cast<char*>(path);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
}

// Lengths given at 96 DPI, scaled to the display.
struct Layout {
    SDL_Rect text, copy, close;
    int width = 0, height = 0, padding = 0;

    static Layout compute(double scale) {
        auto px = [scale](int length) { return static_cast<int>(length * scale); };
        Layout l;
        l.width = px(820);
        l.height = px(480);
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
            l.width = std::min(l.width, usable.w - 64);
            l.height = std::min(l.height, usable.h - 64);
        }
        l.width = std::max(l.width, 320);
        l.height = std::max(l.height, 200);
        const int m = px(12), w = px(96), h = px(28);
        l.padding = px(4);
        l.text = {m, m, l.width - 2 * m, l.height - h - 3 * m};
        l.close = {l.width - m - w, l.height - h - m, w, h};
        l.copy = {l.width - 2 * m - 2 * w, l.height - h - m, w, h};
        return l;
    }
};

double display_scale() {
    float dpi = 0;
    if (SDL_GetDisplayDPI(0, nullptr, &dpi, nullptr) != 0 || !std::isfinite(dpi) || dpi <= 0) return 1.0;
    return std::clamp(dpi / 96.0, 1.0, 4.0);
}

// The text as wrapped line pictures, drawn into the text field with a scroll offset.
class TextView {
public:
    TextView(SDL_Renderer* renderer, TTF_Font* font, std::string_view text, int wrap_width) {
        line_skip_ = TTF_FontLineSkip(font);
        std::string normal;  // CR LF and lone CR become LF: both kinds of line end show the same lines
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r') {
                normal += '\n';
                if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            } else {
                normal += text[i];
            }
        }
        std::size_t start = 0;
        while (start <= normal.size()) {
            const auto end = std::min(normal.find('\n', start), normal.size());
            add_line(renderer, font, normal.substr(start, end - start), wrap_width);
            start = end + 1;
        }
    }

    void scroll_by(int pixels, int view_height) {
        scroll_ = std::clamp(scroll_ + pixels, 0, std::max(0, total_height_ - view_height));
    }
    int line_skip() const { return line_skip_; }

    void draw(SDL_Renderer* renderer, const SDL_Rect& area) const {
        SDL_RenderSetClipRect(renderer, &area);
        int y = area.y - scroll_;
        for (const auto& line : lines_) {
            if (line.texture && y + line.height > area.y && y < area.y + area.h) {
                const SDL_Rect to{area.x, y, line.width, line.height};
                SDL_RenderCopy(renderer, line.texture.get(), nullptr, &to);
            }
            y += line.height;
        }
        if (total_height_ > area.h) {  // a thumb shows where in the text the view is
            const int thumb = std::max(area.h * area.h / total_height_, 16);
            const int top = area.y + (area.h - thumb) * scroll_ / std::max(1, total_height_ - area.h);
            const SDL_Rect bar{area.x + area.w - 6, top, 4, thumb};
            SDL_SetRenderDrawColor(renderer, 160, 160, 160, 255);
            SDL_RenderFillRect(renderer, &bar);
        }
        SDL_RenderSetClipRect(renderer, nullptr);
    }

private:
    struct Line {
        TexturePtr texture;
        int width = 0, height = 0;
    };

    void add_line(SDL_Renderer* renderer, TTF_Font* font, const std::string& text, int wrap_width) {
        Line line;
        line.height = line_skip_;
        if (!text.empty()) {
            SurfacePtr surface(TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), SDL_Color{0, 0, 0, 255},
                                                              static_cast<Uint32>(std::max(wrap_width, 1))));
            if (surface) {
                line.texture.reset(SDL_CreateTextureFromSurface(renderer, surface.get()));
                line.width = surface->w;
                line.height = std::max(surface->h, line_skip_);
            }
        }
        total_height_ += line.height;
        lines_.push_back(std::move(line));
    }

    std::vector<Line> lines_;
    int line_skip_ = 16, total_height_ = 0, scroll_ = 0;
};

bool contains(const SDL_Rect& r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

class SdlReportWindow final : public ReportWindow {
public:
    ~SdlReportWindow() override {
        if (ttf_ready_) TTF_Quit();
        if (video_ready_) SDL_Quit();
    }

    ReportWindowResult show(const ReportChildTexts& texts, std::string_view text) override;
    bool copy_to_clipboard(const std::string& text) override {
        return video_ready_ && SDL_SetClipboardText(text.c_str()) == 0;
    }
    void keep_clipboard_alive() override;

private:
    bool start_sdl();
    void confirm_once();
    void draw(SDL_Renderer* renderer, TTF_Font* font, const Layout& layout, const TextView& view,
              const ReportChildTexts& texts) const;
    void draw_button(SDL_Renderer* renderer, TTF_Font* font, const SDL_Rect& r, const std::string& label,
                     bool focused) const;

    bool video_ready_ = false, ttf_ready_ = false, confirmed_ = false;
    bool copy_focused_ = true;  // Copy is the default button
};

bool SdlReportWindow::start_sdl() {
    if (!video_ready_) {
        video_ready_ = SDL_Init(SDL_INIT_VIDEO) == 0;
        if (video_ready_ && platform::window::runs_on_invisible_video_driver()) {  // nobody would see the report
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            video_ready_ = false;
        }
    }
    if (video_ready_ && !ttf_ready_) ttf_ready_ = TTF_Init() == 0;
    return video_ready_ && ttf_ready_;
}

// The parent waits for this one byte; it is written once per process.
void SdlReportWindow::confirm_once() {
    if (confirmed_) return;
    confirmed_ = true;
    ssize_t written;
    do written = write(STDOUT_FILENO, "1", 1); while (written < 0 && errno == EINTR);
}

void SdlReportWindow::draw_button(SDL_Renderer* renderer, TTF_Font* font, const SDL_Rect& r,
                                  const std::string& label, bool focused) const {
    SDL_SetRenderDrawColor(renderer, 225, 225, 225, 255);
    SDL_RenderFillRect(renderer, &r);
    SDL_SetRenderDrawColor(renderer, focused ? 0 : 173, focused ? 120 : 173, focused ? 215 : 173, 255);
    SDL_RenderDrawRect(renderer, &r);
    if (focused) {
        const SDL_Rect inner{r.x + 1, r.y + 1, r.w - 2, r.h - 2};
        SDL_RenderDrawRect(renderer, &inner);
    }
    SurfacePtr surface(TTF_RenderUTF8_Blended(font, label.c_str(), SDL_Color{0, 0, 0, 255}));
    if (!surface) return;
    TexturePtr texture(SDL_CreateTextureFromSurface(renderer, surface.get()));
    const SDL_Rect to{r.x + (r.w - surface->w) / 2, r.y + (r.h - surface->h) / 2, surface->w, surface->h};
    SDL_RenderCopy(renderer, texture.get(), nullptr, &to);
}

void SdlReportWindow::draw(SDL_Renderer* renderer, TTF_Font* font, const Layout& layout, const TextView& view,
                           const ReportChildTexts& texts) const {
    SDL_SetRenderDrawColor(renderer, 240, 240, 240, 255);
    SDL_RenderClear(renderer);
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    SDL_RenderFillRect(renderer, &layout.text);
    SDL_SetRenderDrawColor(renderer, 122, 122, 122, 255);
    SDL_RenderDrawRect(renderer, &layout.text);
    const SDL_Rect inside{layout.text.x + layout.padding, layout.text.y + layout.padding,
                          layout.text.w - 2 * layout.padding, layout.text.h - 2 * layout.padding};
    view.draw(renderer, inside);
    draw_button(renderer, font, layout.copy, texts.copy, copy_focused_);
    draw_button(renderer, font, layout.close, texts.close, !copy_focused_);
    SDL_RenderPresent(renderer);
}

ReportWindowResult SdlReportWindow::show(const ReportChildTexts& texts, std::string_view text) {
    if (!start_sdl()) return ReportWindowResult::NotBuilt;
    const double scale = display_scale();
    const Layout layout = Layout::compute(scale);
    FontPtr font(TTF_OpenFont(sans_serif_font_file().c_str(), static_cast<int>(std::lround(12 * scale))));
    WindowPtr window(SDL_CreateWindow(texts.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      layout.width, layout.height, SDL_WINDOW_HIDDEN));
    RendererPtr renderer(window ? SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE) : nullptr);
    if (!font || !window || !renderer) return ReportWindowResult::NotBuilt;

    TextView view(renderer.get(), font.get(), text, layout.text.w - 2 * layout.padding - 8);
    copy_focused_ = true;
    SDL_ShowWindow(window.get());
    SDL_RaiseWindow(window.get());
    draw(renderer.get(), font.get(), layout, view, texts);
    confirm_once();

    const int page = layout.text.h - 2 * layout.padding;
    SDL_Event event;
    while (SDL_WaitEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT: return ReportWindowResult::Closed;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) return ReportWindowResult::Closed;
                break;
            case SDL_MOUSEWHEEL: view.scroll_by(-event.wheel.y * 3 * view.line_skip(), page); break;
            case SDL_MOUSEBUTTONUP:
                if (event.button.button != SDL_BUTTON_LEFT) break;
                if (contains(layout.copy, event.button.x, event.button.y)) return ReportWindowResult::Copy;
                if (contains(layout.close, event.button.x, event.button.y)) return ReportWindowResult::Closed;
                break;
            case SDL_KEYDOWN: {
                const SDL_Keycode key = event.key.keysym.sym;
                const bool ctrl = (event.key.keysym.mod & KMOD_CTRL) != 0;
                if (key == SDLK_ESCAPE) return ReportWindowResult::Closed;
                if (key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_SPACE)
                    return copy_focused_ ? ReportWindowResult::Copy : ReportWindowResult::Closed;
                if (ctrl && key == SDLK_c) return ReportWindowResult::Copy;
                if (key == SDLK_TAB) copy_focused_ = !copy_focused_;
                if (key == SDLK_DOWN || key == SDLK_UP) view.scroll_by((key == SDLK_DOWN ? 1 : -1) * view.line_skip(), page);
                if (key == SDLK_PAGEDOWN || key == SDLK_PAGEUP) view.scroll_by((key == SDLK_PAGEDOWN ? 1 : -1) * page, page);
                if (key == SDLK_HOME || key == SDLK_END) view.scroll_by(key == SDLK_END ? 1 << 28 : -(1 << 28), page);
                break;
            }
            default: break;
        }
        draw(renderer.get(), font.get(), layout, view, texts);
    }
    return ReportWindowResult::Closed;
}

void SdlReportWindow::keep_clipboard_alive() {
    const auto deadline = std::chrono::steady_clock::now() + kClipboardKeepLimit;
    char* ours = SDL_GetClipboardText();
    const std::string copied = ours ? ours : "";
    SDL_free(ours);
    while (std::chrono::steady_clock::now() < deadline) {
        SDL_Event event;
        if (!SDL_WaitEventTimeout(&event, 1000)) continue;
        if (event.type == SDL_QUIT) return;
        if (event.type != SDL_CLIPBOARDUPDATE) continue;
        char* now = SDL_GetClipboardText();
        const bool taken_over = !now || copied != now;
        SDL_free(now);
        if (taken_over) return;
    }
}

}  // namespace

std::unique_ptr<ReportWindow> make_sdl_report_window() { return std::make_unique<SdlReportWindow>(); }

}  // namespace nuvra::native::fatal_error::internal
