/*
 * Draws text, fills and single pixels into window surfaces in memory, and saves a window's client
 * area as a PNG. Fonts, brushes and device contexts are entries in three tables, named by keys
 * from one counter; a context holds only the keys of its selected objects and looks them up at
 * each use. Drawing calls fetch the window's surface through TargetOf, shift client coordinates by
 * its origin and clip before writing. Text goes from a logical font through Resolve (fontconfig)
 * and SizedFace (FreeType) to Blend. SaveWindowImage reads the same surface and compresses it in
 * bands on several threads.
 */
#include "platform/ui/paint.h"

#include "platform/ui/window.h"
#include "platform/win/winstr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <zlib.h>

// Called by the bitmap objects' DeleteObject and GetObjectW for handles
// that are not bitmaps.
bool DeletePaintObject(HGDIOBJ object);

namespace {

// The request in log stays as the caller gave it, while the fields below describe the face that
// was matched. An empty file after resolving means that no usable font was found.
struct Font {
    LOGFONTW log{};
    // Realised on first use: the face fontconfig picks for the request.
    bool resolved = false;
    std::string file;
    int index = 0;
    std::u16string family;
    bool syntheticItalic = false;
    bool syntheticBold = false;
};

struct Brush {
    bool hollow = false;
    COLORREF colour = 0;
};

// Everything SaveDC has to preserve is in this one struct, so a save or a restore is a plain copy.
// A setting added here is saved and restored with no further code.
struct DcState {
    HGDIOBJ font = nullptr;
    HGDIOBJ brush = nullptr;
    COLORREF text = 0;
    COLORREF back = RGB(255, 255, 255);
    int mode = OPAQUE;
    // TargetOf adds this to the surface origin, so the drawing functions need no step of their own
    // for it.
    POINT viewport{}; // where the context's 0, 0 lies in the window's client area
};

// The font and brush in the state are not owned: deleting a context leaves them alone, and a
// context whose font was deleted simply finds none at the next lookup.
struct Dc {
    HWND hwnd = nullptr; // null: the display, which draws nowhere
    DcState state;
    std::vector<DcState> saved;
};

// Painting belongs to the host's main thread, as the windows do.
std::map<std::uintptr_t, Font>& Fonts() {
    // Allocated once and not freed, so the table is still usable by code that runs during static
    // destruction. The brush and context tables work the same way.
    static auto* t = new std::map<std::uintptr_t, Font>;
    return *t;
}
std::map<std::uintptr_t, Brush>& Brushes() {
    static auto* t = new std::map<std::uintptr_t, Brush>;
    return *t;
}
std::map<std::uintptr_t, Dc>& Dcs() {
    static auto* t = new std::map<std::uintptr_t, Dc>;
    return *t;
}
// Far from the bitmaps' numbers, so the kinds never meet.
std::uintptr_t g_nextObject = 0x40000000;
// Numbers are handed out in rising order and not reused, so the handle of a deleted object does
// not come to name a newer one. Zero is not handed out, which lets it mark an unfilled slot in the
// arrays below.
std::uintptr_t NextKey() {
    return g_nextObject++;
}
std::uintptr_t Key(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

// Stock objects and system colour brushes live for the whole run.
constexpr int kStockCount = 18;
constexpr int kSysColours = 31;
std::uintptr_t g_stock[kStockCount] = {};
std::uintptr_t g_sysBrush[kSysColours] = {};

bool IsSystemOwned(std::uintptr_t key) {
    return std::find(std::begin(g_stock), std::end(g_stock), key) != std::end(g_stock) ||
           std::find(std::begin(g_sysBrush), std::end(g_sysBrush), key) != std::end(g_sysBrush);
}

// A longer face name is cut to LF_FACESIZE - 1 characters; the zeroed struct supplies the
// terminator.
LOGFONTW MakeLogFont(LONG height, LONG weight, std::u16string_view face) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    const std::size_t n = std::min<std::size_t>(face.size(), LF_FACESIZE - 1);
    std::copy_n(face.begin(), n, lf.lfFaceName);
    return lf;
}

// Runs once, on the first lookup or context. The white brush's slot doubles as the done mark, so
// it must be among the slots filled here.
void MakeStock() {
    if (g_stock[WHITE_BRUSH] != 0)
        return;
    auto brush = [](Brush b) {
        const std::uintptr_t k = NextKey();
        Brushes()[k] = b;
        return k;
    };
    g_stock[WHITE_BRUSH] = brush(Brush{false, RGB(255, 255, 255)});
    g_stock[BLACK_BRUSH] = brush(Brush{false, RGB(0, 0, 0)});
    g_stock[NULL_BRUSH] = brush(Brush{true, 0});
    // The system font is bold with a cell of 16 pixels; the font of dialogs
    // and controls is the shell's dialog face at 8 points on a 96-dpi display.
    g_stock[SYSTEM_FONT] = NextKey();
    // The positive height 16 asks for a cell and the negative -11 for an em, as SizedFace reads
    // them. 8 points at 96 dpi are 8 * 96 / 72 = 10.67 pixels, rounded to 11.
    Fonts()[g_stock[SYSTEM_FONT]].log = MakeLogFont(16, FW_BOLD, u"System");
    g_stock[DEFAULT_GUI_FONT] = NextKey();
    Fonts()[g_stock[DEFAULT_GUI_FONT]].log = MakeLogFont(-11, FW_NORMAL, u"MS Shell Dlg");
}

// Null for an unknown key or one of another kind. The pointer survives the creation of other
// fonts, since map nodes do not move, but not the deletion of this one.
Font* FindFont(HGDIOBJ h) {
    MakeStock();
    auto it = Fonts().find(Key(h));
    return it == Fonts().end() ? nullptr : &it->second;
}

Brush* FindBrush(HGDIOBJ h) {
    MakeStock();
    auto it = Brushes().find(Key(h));
    return it == Brushes().end() ? nullptr : &it->second;
}

Dc* FindDc(HDC dc) {
    auto it = Dcs().find(Key(dc));
    return it == Dcs().end() ? nullptr : &it->second;
}

// Each call makes a new context with default state, which stays in the table until DeleteDC erases
// it.
HDC NewDc(HWND hwnd) {
    MakeStock();
    const std::uintptr_t k = NextKey();
    Dc& dc = Dcs()[k];
    dc.hwnd = hwnd;
    dc.state.font = reinterpret_cast<HGDIOBJ>(g_stock[SYSTEM_FONT]);
    dc.state.brush = reinterpret_cast<HGDIOBJ>(g_stock[WHITE_BRUSH]);
    return reinterpret_cast<HDC>(k);
}

// --- fonts ---------------------------------------------------------------

struct FaceCache {
    // Stays null if FreeType cannot start; SizedFace then gives no face, and text is measured but
    // not drawn.
    FT_Library library = nullptr;
    std::map<std::pair<std::string, int>, FT_Face> faces;
};

FaceCache& Faces() {
    static auto* c = [] {
        auto* cache = new FaceCache;
        if (FT_Init_FreeType(&cache->library) != 0)
            cache->library = nullptr;
        return cache;
    }();
    return *c;
}

// Asks fontconfig for the closest installed face and notes which styles have to be imitated.
void Resolve(Font& f) {
    if (f.resolved)
        return;
    // Set before the search, so a failed match is not repeated at every use of the font.
    f.resolved = true;
    const std::u16string face(f.log.lfFaceName,
                              std::find(f.log.lfFaceName, f.log.lfFaceName + LF_FACESIZE, u'\0'));
    const std::string family = face.empty() ? std::string("sans-serif") : WideToUtf8(face);
    FcInit();
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    const int weight = f.log.lfWeight == FW_DONTCARE ? FW_NORMAL : int(f.log.lfWeight);
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, f.log.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Substitution must precede the match: it applies the configured aliases and fills in what the
    // pattern leaves open.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr)
        return;
    // Both strings belong to the match and go away with FcPatternDestroy, so they are copied into
    // the font before that.
    FcChar8* file = nullptr;
    FcChar8* fam = nullptr;
    int index = 0, slant = FC_SLANT_ROMAN, matchedWeight = FC_WEIGHT_REGULAR;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr)
        f.file = reinterpret_cast<const char*>(file);
    if (FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch && fam != nullptr)
        f.family = Utf8ToWide(reinterpret_cast<const char*>(fam));
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternGetInteger(match, FC_SLANT, 0, &slant);
    FcPatternGetInteger(match, FC_WEIGHT, 0, &matchedWeight);
    f.index = index;
    // The system slants or emboldens a face that has no such style of its own.
    f.syntheticItalic = f.log.lfItalic != 0 && slant == FC_SLANT_ROMAN;
    // A request of 700 answered by a regular face is emboldened in LoadGlyph; one of 500 is drawn
    // as it comes. The two sides use different scales: weight is the caller's, matchedWeight
    // fontconfig's.
    f.syntheticBold = weight >= 600 && matchedWeight < FC_WEIGHT_DEMIBOLD;
    FcPatternDestroy(match);
}

// A face at the font's size, or null when the machine has no usable font.
FT_Face SizedFace(Font& f) {
    // One FT_Face serves every font that matches the same file and index, so size and slant are
    // set again at each call. Finish with the returned face before sizing another font, or the two
    // may overwrite each other's settings.
    Resolve(f);
    FaceCache& cache = Faces();
    if (cache.library == nullptr || f.file.empty())
        return nullptr;
    auto key = std::make_pair(f.file, f.index);
    FT_Face face = nullptr;
    if (auto it = cache.faces.find(key); it != cache.faces.end()) {
        face = it->second;
    } else {
        if (FT_New_Face(cache.library, f.file.c_str(), f.index, &face) != 0)
            face = nullptr;
        // A failure is stored as null too, so a file that cannot be opened is tried once.
        cache.faces[key] = face;
    }
    if (face == nullptr)
        return nullptr;
    // A negative height is the em (character) height, a positive one the
    // cell (ascent plus descent); zero asks for the default cell of 16.
    const LONG h = f.log.lfHeight == 0 ? 16 : f.log.lfHeight;
    FT_UInt em = FT_UInt(h < 0 ? -h : h);
    // Scales a cell height to the em FreeType wants, rounding to nearest. With 2048 units per em
    // and 2384 from ascender to descender, a cell of 16 gives (16 * 2048 + 1192) / 2384 = 14.
    if (h > 0 && FT_IS_SCALABLE(face) && face->ascender - face->descender > 0)
        em = FT_UInt(std::max<long>(
            1, (long(h) * face->units_per_EM + (face->ascender - face->descender) / 2) /
                   (face->ascender - face->descender)));
    FT_Set_Pixel_Sizes(face, 0, std::max<FT_UInt>(em, 1));
    if (f.syntheticItalic) {
        FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000}; // about 12 degrees
        FT_Set_Transform(face, &shear, nullptr);
    } else {
        // Clears a slant that another font may have left on the shared face.
        FT_Set_Transform(face, nullptr, nullptr);
    }
    return face;
}

struct Metrics {
    int ascent = 0;
    int descent = 0;
    int height = 0;
};

// FreeType gives sizes in 64ths of a pixel, so adding 32 before the shift rounds to nearest: 870
// is 13.6 pixels and gives 14. The descender is negative below the baseline, hence the sign
// change.
Metrics MetricsOf(FT_Face face) {
    Metrics m;
    if (face == nullptr) {
        // Without a face the line is still 12 + 4 = 16 pixels high, the same as the default cell,
        // so layouts keep a sensible height.
        m.ascent = 12;
        m.descent = 4;
    } else {
        m.ascent = int((face->size->metrics.ascender + 32) >> 6);
        m.descent = int((-face->size->metrics.descender + 32) >> 6);
    }
    m.height = m.ascent + m.descent;
    return m;
}

// The next code point of UTF-16 text.
char32_t NextChar(std::u16string_view s, std::size_t& i) {
    // Needs i < s.size() and moves i on by one or two units, which is what ends the callers'
    // loops. The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate
    // without its partner is returned as it stands.
    const char16_t c = s[i++];
    if (c >= 0xD800 && c < 0xDC00 && i < s.size() && s[i] >= 0xDC00 && s[i] < 0xE000)
        return char32_t(0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00));
    return c;
}

// The result sits in the face's single glyph slot, so the next load replaces it. Measuring passes
// render as false and skips the rasterising.
bool LoadGlyph(FT_Face face, const Font& f, char32_t c, bool render) {
    if (FT_Load_Char(face, c, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0)
        return false;
    // The strength is in 64ths of a pixel: at 16 pixels per em it is 32, half a pixel. Only the
    // outline grows; the advance stays the same, so measured and drawn widths agree.
    if (f.syntheticBold && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
        FT_Outline_Embolden(&face->glyph->outline, face->size->metrics.y_ppem * 2);
    if (render && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        return false;
    return true;
}

// A glyph that fails to load counts as 0 wide, and DrawLine skips it without moving on, so both
// arrive at the same end.
int Advance(FT_Face face, const Font& f, char32_t c) {
    if (face == nullptr || !LoadGlyph(face, f, c, false))
        return 0;
    return int((face->glyph->advance.x + 32) >> 6);
}

// Adds up advances already rounded to whole pixels, without kerning. DrawLine moves its pen by the
// same rounding; change both together, or centred text and backgrounds will no longer fit the
// glyphs.
int LineWidth(FT_Face face, const Font& f, std::u16string_view line) {
    int w = 0;
    for (std::size_t i = 0; i < line.size();)
        w += Advance(face, f, NextChar(line, i));
    return w;
}

// --- surfaces ------------------------------------------------------------

struct Target {
    WINDOWSURFACE s{};
    bool ok = false;
};

// The result is not ok for a display context or a window without a surface; callers must test it
// before touching pixels. The viewport is folded into the origin here, so later code adds one
// offset.
Target TargetOf(const Dc& dc) {
    Target t;
    t.ok = dc.hwnd != nullptr && GetWindowSurface(dc.hwnd, &t.s) != FALSE;
    t.s.origin.x += dc.state.viewport.x;
    t.s.origin.y += dc.state.viewport.y;
    return t;
}

// COLORREF keeps red in the lowest byte, the surface keeps it in bits 16 to 23: RGB(255, 128, 0)
// is 0x000080FF and becomes 0x00FF8000.
std::uint32_t Pack(COLORREF c) {
    return (std::uint32_t(GetRValue(c)) << 16) | (std::uint32_t(GetGValue(c)) << 8) |
           std::uint32_t(GetBValue(c));
}
COLORREF Unpack(std::uint32_t p) {
    return RGB(BYTE(p >> 16), BYTE(p >> 8), BYTE(p));
}

// Client coordinates to surface coordinates, clipped.
RECT ToSurface(const Target& t, const RECT& r) {
    RECT s{r.left + t.s.origin.x, r.top + t.s.origin.y, r.right + t.s.origin.x,
           r.bottom + t.s.origin.y};
    // When the rectangle misses the clip, right can end up less than left or bottom less than top.
    // Callers must take that as empty and not compute a size from it directly.
    s.left = std::max(s.left, t.s.clip.left);
    s.top = std::max(s.top, t.s.clip.top);
    s.right = std::min(s.right, t.s.clip.right);
    s.bottom = std::min(s.bottom, t.s.clip.bottom);
    return s;
}

// Writes whole rows with no test per pixel, so it relies on ToSurface's clipping and on the clip
// lying within the surface.
void Fill(const Target& t, const RECT& client, COLORREF colour) {
    const RECT s = ToSurface(t, client);
    const std::uint32_t p = Pack(colour);
    for (LONG y = s.top; y < s.bottom; ++y)
        std::fill_n(t.s.pixels + std::size_t(y) * std::size_t(t.s.width) + std::size_t(s.left),
                    std::max<LONG>(0, s.right - s.left), p);
}

// Takes surface coordinates, with the origin already added. The clip test comes first, since
// callers pass glyph pixels that may fall outside.
void Blend(const Target& t, const RECT& clip, int x, int y, BYTE coverage, COLORREF colour) {
    if (coverage == 0 || x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom)
        return;
    std::uint32_t& dst = t.s.pixels[std::size_t(y) * std::size_t(t.s.width) + std::size_t(x)];
    if (coverage == 255) {
        dst = Pack(colour);
        return;
    }
    // Mixes one channel, the 127 rounding the division. Black at coverage 128 over white gives (0
    // + 255 * 127 + 127) / 255 = 127.
    auto mix = [&](int shift, BYTE src) {
        const int d = int((dst >> shift) & 0xFF);
        return std::uint32_t((src * coverage + d * (255 - coverage) + 127) / 255) << shift;
    };
    dst = mix(16, GetRValue(colour)) | mix(8, GetGValue(colour)) | mix(0, GetBValue(colour));
}

// Draws one line with its baseline at y (client coordinates).
void DrawLine(const Target& t, const RECT& clip, FT_Face face, const Font& f,
              std::u16string_view line, int x, int baseline, COLORREF colour) {
    // The face must not be null. The start is kept because x moves along with the pen, and the
    // rules below run from start to the final x.
    const int start = x;
    for (std::size_t i = 0; i < line.size();) {
        const char32_t c = NextChar(line, i);
        if (!LoadGlyph(face, f, c, true))
            continue;
        const FT_GlyphSlot g = face->glyph;
        const FT_Bitmap& bm = g->bitmap;
        // bitmap_left runs right from the pen, while bitmap_top counts up from the baseline and is
        // therefore subtracted.
        const int left = x + g->bitmap_left + t.s.origin.x;
        const int top = baseline - g->bitmap_top + t.s.origin.y;
        for (unsigned row = 0; row < bm.rows; ++row)
            for (unsigned col = 0; col < bm.width; ++col)
                Blend(t, clip, left + int(col), top + int(row),
                      bm.buffer[std::ptrdiff_t(row) * bm.pitch + std::ptrdiff_t(col)], colour);
        x += int((g->advance.x + 32) >> 6);
    }
    // Draws a solid bar under or through the text just drawn, through Blend so that the same clip
    // applies.
    auto rule = [&](int y, int thickness) {
        for (int yy = y; yy < y + thickness; ++yy)
            for (int xx = start; xx < x; ++xx)
                Blend(t, clip, xx + t.s.origin.x, yy + t.s.origin.y, 255, colour);
    };
    // FT_MulFix turns font units into 64ths of a pixel at the current size. The minimum of 1 keeps
    // the line visible at small sizes.
    const int thickness = std::max(
        1, int((FT_MulFix(face->underline_thickness, face->size->metrics.y_scale) + 32) >> 6));
    if (f.log.lfUnderline) {
        // The underline position is negative below the baseline, so it is negated to give a
        // distance downwards, at least one pixel.
        const int below = std::max(
            1, int((-FT_MulFix(face->underline_position, face->size->metrics.y_scale) + 32) >> 6));
        rule(baseline + below, thickness);
    }
    if (f.log.lfStrikeOut)
        rule(baseline - int((face->size->metrics.ascender >> 6) / 3), thickness);
}

std::vector<std::u16string> Lines(std::u16string_view text, bool single) {
    // Starts with one empty line, so empty text still takes up one line's height, and a trailing
    // break adds an empty last line.
    std::vector<std::u16string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (!single && (c == u'\n' || c == u'\r')) {
            // CR LF counts as one break: "ab\r\ncd" gives two lines, not three. In single-line
            // mode break characters are dropped and no space takes their place.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            lines.emplace_back();
        } else if (c != u'\r' && c != u'\n') {
            lines.back() += c;
        }
    }
    return lines;
}

// "&File && Edit" becomes "File & Edit". A lone ampersand at the end is dropped as well.
std::u16string StripPrefixes(std::u16string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&')
                out += u'&', ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

} // namespace

bool DeletePaintObject(HGDIOBJ object) {
    const std::uintptr_t k = Key(object);
    if (IsSystemOwned(k))
        return true; // the system's objects outlive every caller
    // A key is in at most one table, as both kinds draw from the same counter. A context that
    // still has the object selected is not told.
    return Fonts().erase(k) > 0 || Brushes().erase(k) > 0;
}

COLORREF GetSysColor(int index) {
    switch (index) {
    case COLOR_WINDOW:
        return RGB(255, 255, 255);
    case COLOR_BTNFACE:
        return RGB(240, 240, 240);
    case COLOR_INFOBK:
        return RGB(255, 255, 225);
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT:
    case COLOR_INFOTEXT:
    default:
        return RGB(0, 0, 0);
    }
}

HBRUSH GetSysColorBrush(int index) {
    if (index < 0 || index >= kSysColours)
        return nullptr;
    // Created on first request and then handed out again, so repeated calls for an index give the
    // same handle. Being listed in g_sysBrush is what keeps DeletePaintObject from erasing it.
    if (g_sysBrush[index] == 0) {
        g_sysBrush[index] = NextKey();
        Brushes()[g_sysBrush[index]] = Brush{false, GetSysColor(index)};
    }
    return reinterpret_cast<HBRUSH>(g_sysBrush[index]);
}

HGDIOBJ GetStockObject(int which) {
    MakeStock();
    if (which < 0 || which >= kStockCount)
        return nullptr;
    // A valid index that MakeStock does not fill holds 0 and so comes back as null.
    return reinterpret_cast<HGDIOBJ>(g_stock[which]);
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    const std::uintptr_t k = NextKey();
    Brushes()[k] = Brush{false, colour};
    return reinterpret_cast<HBRUSH>(k);
}

// A hollow brush has no colour to report, so it fails just as an unknown handle does.
bool GetBrushColor(HBRUSH brush, COLORREF* colour) {
    const Brush* b = FindBrush(reinterpret_cast<HGDIOBJ>(brush));
    if (b == nullptr || b->hollow)
        return false;
    if (colour != nullptr)
        *colour = b->colour;
    return true;
}

HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (font == nullptr)
        return nullptr;
    const std::uintptr_t k = NextKey();
    Font& f = Fonts()[k];
    f.log = *font;
    // The caller's name may fill the whole array; the last character is overwritten so that the
    // stored name is terminated.
    f.log.lfFaceName[LF_FACESIZE - 1] = 0;
    return reinterpret_cast<HFONT>(k);
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName) {
    LOGFONTW lf = MakeLogFont(height, weight, faceName == nullptr ? u"" : faceName);
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    // Compared with 0 before narrowing: a plain cast to BYTE would turn a true value such as 256
    // into 0.
    lf.lfItalic = BYTE(italic != 0);
    lf.lfUnderline = BYTE(underline != 0);
    lf.lfStrikeOut = BYTE(strikeOut != 0);
    lf.lfCharSet = BYTE(charSet);
    lf.lfOutPrecision = BYTE(outPrecision);
    lf.lfClipPrecision = BYTE(clipPrecision);
    lf.lfQuality = BYTE(quality);
    // Height, weight, face name and the three style flags shape the drawing here. The remaining
    // values are only stored, and GetFontObject gives them back.
    lf.lfPitchAndFamily = BYTE(pitchAndFamily);
    return CreateFontIndirectW(&lf);
}

int GetFontObject(HFONT font, int size, void* out) {
    const Font* f = FindFont(reinterpret_cast<HGDIOBJ>(font));
    if (f == nullptr)
        return 0;
    // A null buffer asks for the size needed; a buffer that is too small gets nothing at all, not
    // a part.
    if (out == nullptr)
        return int(sizeof(LOGFONTW));
    if (size < int(sizeof(LOGFONTW)))
        return 0;
    std::memcpy(out, &f->log, sizeof(LOGFONTW));
    return int(sizeof(LOGFONTW));
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR, LPCWSTR, const void*) {
    if (driver == nullptr || std::u16string_view(driver) != u"DISPLAY")
        return nullptr;
    // A context without a window can measure text and hold state, but TargetOf gives it no
    // surface, so drawing has no effect.
    return NewDc(nullptr);
}

BOOL DeleteDC(HDC dc) {
    return Dcs().erase(Key(dc)) > 0 ? TRUE : FALSE;
}

HDC GetDC(HWND hwnd) {
    // Each call gives a separate context with default settings, to be paired with ReleaseDC;
    // nothing carries over from an earlier one.
    return IsWindow(hwnd) ? NewDc(hwnd) : nullptr;
}

int ReleaseDC(HWND, HDC dc) {
    return DeleteDC(dc);
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
    if (paint == nullptr || !IsWindow(hwnd))
        return nullptr;
    // Read before ValidateRect, so that validating the window cannot change the answer.
    const bool erase = WindowNeedsErase(hwnd);
    ValidateRect(hwnd, nullptr);
    HDC dc = NewDc(hwnd);
    paint->hdc = dc;
    // The paint rectangle is the whole client area, whatever part was invalid.
    GetClientRect(hwnd, &paint->rcPaint);
    paint->fErase = FALSE;
    // The window erases its background through the new context, so this has to follow NewDc.
    // fErase ends up true when the handler returned 0, which leaves the erasing to the caller.
    if (erase)
        paint->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
    return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
    // Needs the PAINTSTRUCT that BeginPaint filled, as the context to delete is taken from it.
    return paint != nullptr ? DeleteDC(paint->hdc) : FALSE;
}

int DisplayDpi() {
    const char* env = std::getenv("CADHOST_DPI");
    if (env == nullptr || *env == 0)
        return 96;
    char* end = nullptr;
    const long v = std::strtol(env, &end, 10);
    // The whole string must be a number from 24 to 1200: "120" gives 120, while "120dpi" and "10"
    // fall back to 96. The variable is read at each call, so a change takes effect at once.
    return *end == 0 && v >= 24 && v <= 1200 ? int(v) : 96;
}

int GetDeviceCaps(HDC dc, int index) {
    const Dc* d = FindDc(dc);
    if (d == nullptr)
        return 0;
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        return DisplayDpi();
    case BITSPIXEL:
        return 32;
    case HORZRES:
    case VERTRES: {
        const Target t = TargetOf(*d);
        if (!t.ok)
            return index == HORZRES ? 1920 : 1080; // the headless display's size
        return index == HORZRES ? t.s.width : t.s.height;
    }
    default:
        return 0;
    }
}

int SaveDC(HDC dc) {
    Dc* d = FindDc(dc);
    if (d == nullptr)
        return 0;
    d->saved.push_back(d->state);
    // The number returned is the level to pass to RestoreDC, counted from 1, so 0 can stand for
    // failure.
    return int(d->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
    Dc* d = FindDc(dc);
    if (d == nullptr)
        return FALSE;
    const int n = int(d->saved.size());
    // Negative values count back from the newest: with three saved states, -1 is level 3 and -2 is
    // level 2.
    const int which = saved < 0 ? n + saved + 1 : saved;
    if (which < 1 || which > n)
        return FALSE;
    d->state = d->saved[std::size_t(which - 1)];
    // Drops the restored level and all those above it. After restoring level 2 of 3, one state is
    // left.
    d->saved.resize(std::size_t(which - 1));
    return TRUE;
}

// The kind of object follows from the table that holds its key. The caller gets the previous
// handle so that it can be selected again; other kinds of object, such as bitmaps, give null and
// change nothing.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    Dc* d = FindDc(dc);
    if (d == nullptr || object == nullptr)
        return nullptr;
    if (FindFont(object) != nullptr)
        return std::exchange(d->state.font, object);
    if (FindBrush(object) != nullptr)
        return std::exchange(d->state.brush, object);
    return nullptr;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT kind) {
    const Dc* d = FindDc(dc);
    if (d == nullptr)
        return nullptr;
    return kind == OBJ_FONT ? d->state.font : kind == OBJ_BRUSH ? d->state.brush : nullptr;
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* before) {
    Dc* d = FindDc(dc);
    if (d == nullptr)
        return FALSE;
    // Written before the change, so that the caller can put the old origin back with a second
    // call.
    if (before != nullptr)
        *before = d->state.viewport;
    d->state.viewport = POINT{x, y};
    return TRUE;
}

BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* before) {
    Dc* d = FindDc(dc);
    if (d == nullptr)
        return FALSE;
    return SetViewportOrgEx(dc, d->state.viewport.x + dx, d->state.viewport.y + dy, before);
}

// Returns the colour it replaces. CLR_INVALID, which marks an unknown context, is no RGB value, so
// the two cannot be confused.
COLORREF SetTextColor(HDC dc, COLORREF colour) {
    Dc* d = FindDc(dc);
    return d == nullptr ? CLR_INVALID : std::exchange(d->state.text, colour);
}
COLORREF GetTextColor(HDC dc) {
    const Dc* d = FindDc(dc);
    return d == nullptr ? CLR_INVALID : d->state.text;
}
COLORREF SetBkColor(HDC dc, COLORREF colour) {
    Dc* d = FindDc(dc);
    return d == nullptr ? CLR_INVALID : std::exchange(d->state.back, colour);
}
COLORREF GetBkColor(HDC dc) {
    const Dc* d = FindDc(dc);
    return d == nullptr ? CLR_INVALID : d->state.back;
}
int SetBkMode(HDC dc, int mode) {
    Dc* d = FindDc(dc);
    // A mode other than these two is refused and the old one stays. Both are nonzero, so 0 is free
    // to mean failure.
    if (d == nullptr || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    return std::exchange(d->state.mode, mode);
}
int GetBkMode(HDC dc) {
    const Dc* d = FindDc(dc);
    return d == nullptr ? 0 : d->state.mode;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    Dc* d = FindDc(dc);
    // A window class names its background as a system colour plus one.
    const std::uintptr_t k = Key(brush);
    // A brush value of 6 selects GetSysColorBrush(5). Real handles start at 0x40000000, so the
    // small numbers cannot collide with one.
    if (k >= 1 && k <= std::uintptr_t(kSysColours))
        brush = GetSysColorBrush(int(k - 1));
    const Brush* b = FindBrush(reinterpret_cast<HGDIOBJ>(brush));
    if (d == nullptr || rect == nullptr || b == nullptr)
        return 0;
    const Target t = TargetOf(*d);
    // Hollow brushes and contexts without a surface paint nothing but still count as success.
    if (t.ok && !b->hollow)
        Fill(t, *rect, b->colour);
    return 1;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    const Dc* d = FindDc(dc);
    if (d == nullptr)
        return CLR_INVALID;
    const Target t = TargetOf(*d);
    if (!t.ok)
        return CLR_INVALID;
    const int sx = x + t.s.origin.x, sy = y + t.s.origin.y;
    // Must come before the read, as the index below is not checked again. Points outside the clip
    // are refused even when the surface has a pixel there.
    if (sx < t.s.clip.left || sx >= t.s.clip.right || sy < t.s.clip.top || sy >= t.s.clip.bottom)
        return CLR_INVALID;
    return Unpack(t.s.pixels[std::size_t(sy) * std::size_t(t.s.width) + std::size_t(sx)]);
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
    const Dc* d = FindDc(dc);
    if (d == nullptr)
        return CLR_INVALID;
    const Target t = TargetOf(*d);
    if (!t.ok)
        return CLR_INVALID;
    Blend(t, t.s.clip, x + t.s.origin.x, y + t.s.origin.y, 255, colour);
    // Reads the pixel back, so a point that was clipped away answers CLR_INVALID.
    return GetPixel(dc, x, y);
}

int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format) {
    Dc* d = FindDc(dc);
    if (d == nullptr || text == nullptr || rect == nullptr)
        return 0;
    // The text must end in a zero even when a count is given, because the view is built up to the
    // terminator. A count past the end is cut to the length.
    std::u16string_view all(text);
    if (count >= 0)
        all = all.substr(0, std::size_t(count));
    const std::u16string shown =
        (format & DT_NOPREFIX) != 0 ? std::u16string(all) : StripPrefixes(all);
    // The font may have been deleted while selected; then there is no face and the fallback
    // metrics apply.
    Font* f = FindFont(d->state.font);
    FT_Face face = f != nullptr ? SizedFace(*f) : nullptr;
    const Metrics m = MetricsOf(face);
    const auto lines = Lines(shown, (format & DT_SINGLELINE) != 0);
    // Every line is measured before anything is drawn: DT_CALCRECT needs the widest, and alignment
    // needs each line's own width.
    int widest = 0;
    std::vector<int> widths;
    for (const auto& line : lines) {
        widths.push_back(face != nullptr ? LineWidth(face, *f, line) : 0);
        widest = std::max(widest, widths.back());
    }
    const int total = m.height * int(lines.size());
    // Changes right and bottom only and draws nothing, so it also works on a display context.
    if ((format & DT_CALCRECT) != 0) {
        rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        return total;
    }
    const Target t = TargetOf(*d);
    if (!t.ok || face == nullptr)
        return total;
    // Without DT_NOCLIP the caller's rectangle narrows the clip; with it, only the surface's own
    // clip applies.
    const RECT clip = (format & DT_NOCLIP) != 0 ? t.s.clip : ToSurface(t, *rect);
    int y = rect->top;
    // Vertical alignment applies to single-line text only. In a rectangle from 0 to 30 a line of
    // 16 starts at (30 - 16) / 2 = 7; a taller line starts above the top and is clipped.
    if ((format & DT_SINGLELINE) != 0 && (format & DT_VCENTER) != 0)
        y = rect->top + (rect->bottom - rect->top - total) / 2;
    else if ((format & DT_SINGLELINE) != 0 && (format & DT_BOTTOM) != 0)
        y = rect->bottom - total;
    for (std::size_t i = 0; i < lines.size(); ++i, y += m.height) {
        int x = rect->left;
        if ((format & DT_CENTER) != 0)
            x = rect->left + (rect->right - rect->left - widths[i]) / 2;
        else if ((format & DT_RIGHT) != 0)
            x = rect->right - widths[i];
        // The background covers just the line's own box, not the whole rectangle, and must be
        // painted before the glyphs, which blend with what lies beneath them.
        if (d->state.mode == OPAQUE) {
            const RECT back = ToSurface(t, RECT{x, y, x + widths[i], y + m.height});
            const RECT inside{std::max(back.left, clip.left), std::max(back.top, clip.top),
                              std::min(back.right, clip.right), std::min(back.bottom, clip.bottom)};
            for (LONG yy = inside.top; yy < inside.bottom; ++yy)
                for (LONG xx = inside.left; xx < inside.right; ++xx)
                    Blend(t, clip, xx, yy, 255, d->state.back);
        }
        DrawLine(t, clip, face, *f, lines[i], x, y + m.ascent, d->state.text);
    }
    return total;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size) {
    Dc* d = FindDc(dc);
    if (d == nullptr || text == nullptr || size == nullptr || count < 0)
        return FALSE;
    Font* f = FindFont(d->state.font);
    FT_Face face = f != nullptr ? SizedFace(*f) : nullptr;
    // Takes exactly count characters, so the text needs no terminator. Unlike DrawTextW it neither
    // removes ampersands nor splits lines: it measures one run.
    const std::u16string_view s(text, std::size_t(count));
    size->cx = face != nullptr ? LineWidth(face, *f, s) : 0;
    size->cy = MetricsOf(face).height;
    return TRUE;
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
    Dc* d = FindDc(dc);
    Font* f = d != nullptr ? FindFont(d->state.font) : nullptr;
    if (f == nullptr || metrics == nullptr)
        return FALSE;
    FT_Face face = SizedFace(*f);
    const Metrics m = MetricsOf(face);
    *metrics = TEXTMETRICW{};
    metrics->tmHeight = m.height;
    metrics->tmAscent = m.ascent;
    metrics->tmDescent = m.descent;
    // The advance of a lowercase x stands in for the average width.
    metrics->tmAveCharWidth = face != nullptr ? Advance(face, *f, U'x') : 0;
    metrics->tmWeight = f->log.lfWeight == FW_DONTCARE ? FW_NORMAL : f->log.lfWeight;
    metrics->tmItalic = f->log.lfItalic;
    metrics->tmUnderlined = f->log.lfUnderline;
    metrics->tmStruckOut = f->log.lfStrikeOut;
    return TRUE;
}

int GetTextFaceW(HDC dc, int size, LPWSTR face) {
    Dc* d = FindDc(dc);
    Font* f = d != nullptr ? FindFont(d->state.font) : nullptr;
    if (f == nullptr)
        return 0;
    Resolve(*f);
    // With a null buffer the answer counts the terminator, otherwise it does not: a family name of
    // 5 letters needs 6, and a buffer of 4 receives 3 letters and returns 3.
    if (face == nullptr)
        return int(f->family.size()) + 1;
    if (size <= 0)
        return 0;
    const int n = std::min<int>(int(f->family.size()), size - 1);
    std::copy_n(f->family.begin(), n, face);
    face[n] = 0;
    return n;
}

std::string GetTextFaceFile(HDC dc) {
    Dc* d = FindDc(dc);
    Font* f = d != nullptr ? FindFont(d->state.font) : nullptr;
    if (f == nullptr)
        return {};
    // The file is unknown until the font is resolved, so this may trigger the search. The answer
    // is empty if nothing matched.
    Resolve(*f);
    return f->file;
}

COLORREF GetWindowPixel(HWND hwnd, int x, int y) {
    WINDOWSURFACE s{};
    if (!GetWindowSurface(hwnd, &s))
        return CLR_INVALID;
    RECT client{};
    GetClientRect(hwnd, &client);
    // Checked against the client area and then the surface, not against the clip as GetPixel does,
    // so a pixel outside the clip can still be read.
    if (x < 0 || y < 0 || x >= client.right || y >= client.bottom)
        return CLR_INVALID;
    const int sx = x + s.origin.x, sy = y + s.origin.y;
    if (sx < 0 || sy < 0 || sx >= s.width || sy >= s.height)
        return CLR_INVALID;
    return Unpack(s.pixels[std::size_t(sy) * std::size_t(s.width) + std::size_t(sx)]);
}

namespace {

// Most significant byte first, the order PNG uses for lengths, sizes and checksums and zlib for
// its closing Adler-32.
void PutBig32(std::vector<unsigned char>& out, std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v >> 24),
                                static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    out.insert(out.end(), b, b + 4);
}

// One chunk of a PNG file: length, type, data and the CRC of type and data.
void PutChunk(std::vector<unsigned char>& out, const char* type, const unsigned char* data,
              std::size_t n) {
    PutBig32(out, std::uint32_t(n));
    // Taken after the length is written, because the CRC covers the type and data but not the
    // length.
    const std::size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    if (n > 0)
        out.insert(out.end(), data, data + n);
    PutBig32(out, std::uint32_t(crc32(0, out.data() + at, uInt(out.size() - at))));
}

// A band of rows of the picture, filtered and deflated on its own thread.
// Every row is filtered by its left neighbour (pictures of windows are
// mostly runs of one colour, which become runs of zeros), and each band is
// a run of whole deflate blocks ending on a byte, so the bands joined in
// order are one stream that any reader inflates to the very same pixels.
struct PngBand {
    int top = 0, rows = 0;
    // Just one band may close the deflate stream; a reader would stop at an earlier end mark.
    bool last = false;
    std::vector<unsigned char> deflated;
    // Checksum and length of the filtered bytes before compression, which SaveWindowImage needs to
    // work out the checksum of the whole stream. 1 is the Adler-32 of no data.
    uLong adler = 1;
    uLong length = 0;
    bool ok = false;
};

// Runs on several threads at once: it only reads the surface and writes nothing but its own band,
// so no lock is needed as long as the surface stays put until all are joined.
void DeflateBand(const WINDOWSURFACE& s, int left, int width, PngBand& band) {
    // One filter byte and three colour bytes a pixel: a width of 100 makes rows of 301 bytes.
    const std::size_t stride = 1 + std::size_t(width) * 3;
    std::vector<unsigned char> raw(stride * std::size_t(band.rows));
    for (int y = 0; y < band.rows; ++y) {
        const std::uint32_t* src =
            s.pixels + std::size_t(band.top + y) * std::size_t(s.width) + std::size_t(left);
        unsigned char* row = raw.data() + stride * std::size_t(y);
        row[0] = 1; // the filter: each byte less the one a pixel to its left
        // Starts again at zero for each row, so a row depends on no other and the picture can be
        // cut between any two rows.
        unsigned char prev[3] = {0, 0, 0};
        for (int x = 0; x < width; ++x) {
            const unsigned char px[3] = {static_cast<unsigned char>(src[x] >> 16),
                                         static_cast<unsigned char>(src[x] >> 8),
                                         static_cast<unsigned char>(src[x])};
            for (int c = 0; c < 3; ++c) {
                // The difference wraps at 256, and so does the reader's sum: 10 after 250 is
                // stored as 16, and 250 + 16 = 266 gives 10 again.
                row[1 + 3 * std::size_t(x) + std::size_t(c)] =
                    static_cast<unsigned char>(px[c] - prev[c]);
                prev[c] = px[c];
            }
        }
    }
    band.length = uLong(raw.size());
    band.adler = adler32(1, raw.data(), uInt(raw.size()));
    z_stream z{};
    // A fast level packs these pictures nearly as small, in a fraction of
    // the time; no zlib header: the file has one for the whole stream.
    if (deflateInit2(&z, 2, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    // The bound is for plain compression; the 16 spare bytes leave room for the empty block that a
    // sync flush appends.
    band.deflated.resize(deflateBound(&z, uLong(raw.size())) + 16);
    z.next_in = raw.data();
    z.avail_in = uInt(raw.size());
    z.next_out = band.deflated.data();
    z.avail_out = uInt(band.deflated.size());
    // Z_SYNC_FLUSH ends on a byte boundary without closing the stream, so the next band's bytes
    // can follow directly; Z_FINISH writes the closing block.
    const int flush = band.last ? Z_FINISH : Z_SYNC_FLUSH;
    const int r = deflate(&z, flush);
    // A flush that filled the output may not be complete: the room is
    // ample, so that only happens on a fault, and it fails the picture.
    band.ok = band.last ? r == Z_STREAM_END : r == Z_OK && z.avail_in == 0 && z.avail_out > 0;
    // Cuts the buffer to the bytes produced; avail_out is what was left unused.
    band.deflated.resize(band.deflated.size() - z.avail_out);
    deflateEnd(&z);
}

} // namespace

BOOL SaveWindowImage(HWND hwnd, LPCWSTR pngPath) {
    WINDOWSURFACE s{};
    if (pngPath == nullptr || !GetWindowSurface(hwnd, &s))
        return FALSE;
    RECT client{};
    GetClientRect(hwnd, &client);
    // Cuts the client area to the part that lies on the surface, since DeflateBand reads without
    // bounds checks. With an origin of -10 and a client width of 100, a surface 80 wide gives left
    // 0 and width 80.
    const int left = std::max(0, int(s.origin.x)), top = std::max(0, int(s.origin.y));
    const int width = std::min(s.width, int(s.origin.x + client.right)) - left;
    const int height = std::min(s.height, int(s.origin.y + client.bottom)) - top;
    if (width <= 0 || height <= 0)
        return FALSE;
    // Bands of at least 32 rows, one a core.
    unsigned cores = std::thread::hardware_concurrency();
    // 100 rows on four cores make 100 / 32 = 3 bands; fewer than 32 rows make one.
    const int bandCount = std::max(1, std::min(int(cores == 0 ? 1 : cores), height / 32));
    std::vector<PngBand> bands(static_cast<std::size_t>(bandCount));
    for (int b = 0; b < bandCount; ++b) {
        // Computing each edge from the full height leaves no gap or overlap: 100 rows in 3 bands
        // start at 0, 33 and 66 and hold 33, 33 and 34. The 64-bit product avoids overflow.
        bands[std::size_t(b)].top = top + int(std::int64_t(height) * b / bandCount);
        bands[std::size_t(b)].rows =
            top + int(std::int64_t(height) * (b + 1) / bandCount) - bands[std::size_t(b)].top;
        bands[std::size_t(b)].last = b + 1 == bandCount;
    }
    {
        std::vector<std::thread> threads;
        for (int b = 1; b < bandCount; ++b) {
            try {
                // The thread keeps a reference to its band, so the vector must not change size
                // until the joins below.
                threads.emplace_back(DeflateBand, std::cref(s), left, width,
                                     std::ref(bands[std::size_t(b)]));
            } catch (const std::system_error&) {
                // If no thread can be started the band is done here instead; the picture is the
                // same, only slower.
                DeflateBand(s, left, width, bands[std::size_t(b)]);
            }
        }
        // The calling thread does the first band itself, then waits for the rest, so the results
        // are complete before they are read.
        DeflateBand(s, left, width, bands[0]);
        for (std::thread& t : threads)
            t.join();
    }
    std::vector<unsigned char> idat = {0x78, 0x01}; // deflate, 32K window, no dictionary
    uLong adler = 1;
    // Bands are joined from top to bottom. Combining their checksums with their uncompressed
    // lengths gives the Adler-32 of the whole without another pass over the pixels.
    for (const PngBand& band : bands) {
        if (!band.ok)
            return FALSE;
        idat.insert(idat.end(), band.deflated.begin(), band.deflated.end());
        adler = adler32_combine(adler, band.adler, z_off_t(band.length));
    }
    PutBig32(idat, std::uint32_t(adler));

    std::vector<unsigned char> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<unsigned char> header;
    PutBig32(header, std::uint32_t(width));
    PutBig32(header, std::uint32_t(height));
    // 8 bits a sample, RGB, deflate, adaptive filtering, not interlaced.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    PutChunk(file, "IHDR", header.data(), header.size());
    PutChunk(file, "IDAT", idat.data(), idat.size());
    PutChunk(file, "IEND", nullptr, 0);

    const std::string path = WideToUtf8(pngPath);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return FALSE;
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // Buffered data may not reach the disk until the close, so its result counts as much as that
    // of the write. On either failure the partial file is removed.
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        std::remove(path.c_str());
        return FALSE;
    }
    return TRUE;
}
