// Views, devices, the factory and the manager.
#include "platform/gs/gs.h"
#include "platform/gs/gscache.h"
#include "platform/gs/gsraster.h"
#include "platform/ui/window.h"
#include "platform/win/progress.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <type_traits>

namespace {

// An array that grows without writing its elements: a draw writes every
// element it later reads, on all cores, so the pages of a grown array are
// first touched there instead of being zeroed on the drawing thread (a
// million projected vertices are 16 MB). Its memory stays for the next draw;
// after a resize that grows it, the elements are unspecified.
template <class T> class Buffer {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>);

public:
    void resize(std::size_t n) {
        if (n > capacity_) {
            data_.reset();
            data_.reset(new T[n]); // default-initialised: not written
            capacity_ = n;
        }
        size_ = n;
    }
    std::size_t size() const { return size_; }
    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }

private:
    std::unique_ptr<T[]> data_;
    std::size_t size_ = 0, capacity_ = 0;
};

struct Binned {
    std::vector<std::uint32_t> start; // per band, and the end
    Buffer<std::uint32_t> items;
    // The first and last band of each item, found when counting and read
    // again when placing (first above last: none).
    Buffer<std::array<std::uint8_t, 2>> reach;
};

// Sorts items 0..n-1 into the bands whose rows they reach (span(item, y0,
// y1) gives an item's lowest and highest y), each band's in their order,
// whatever the number of threads sharing the work. Comparisons with a NaN
// fail as they do in the bands' own tests, so such an item goes to every
// band.
template <class Span>
void bin(std::size_t n, int bands, int threads, const std::vector<std::uint8_t>& bandOfRow,
         Binned& out, Span span) {
    const int h = int(bandOfRow.size());
    auto range = [&](float y0, float y1) -> std::array<std::uint8_t, 2> {
        if (std::isnan(y0) || std::isnan(y1))
            return {0, std::uint8_t(bands - 1)};
        if (!(y1 >= 0) || !(y0 < float(h)))
            return {1, 0};
        return {bandOfRow[std::size_t(y0 <= 0 ? 0 : int(y0))],
                bandOfRow[std::size_t(y1 >= float(h) ? h - 1 : int(y1))]};
    };
    constexpr std::size_t kChunk = 1 << 14;
    const std::size_t chunks = (n + kChunk - 1) / kChunk;
    const std::size_t nb = std::size_t(bands);
    std::vector<std::uint32_t> at(chunks * nb, 0);
    out.reach.resize(n);
    auto count = [&](std::size_t c0, std::size_t c1) {
        for (std::size_t c = c0; c < c1; ++c) {
            std::uint32_t* counts = &at[c * nb];
            for (std::size_t i = c * kChunk; i < std::min(n, (c + 1) * kChunk); ++i) {
                float y0, y1;
                span(std::uint32_t(i), y0, y1);
                const std::array<std::uint8_t, 2> r = range(y0, y1);
                out.reach[i] = r;
                for (int b = r[0]; b <= r[1]; ++b)
                    ++counts[b];
            }
        }
    };
    gscache::parallelFor(chunks, 1, threads, nullptr, count);
    out.start.assign(nb + 1, 0);
    std::uint32_t total = 0;
    for (std::size_t b = 0; b < nb; ++b) {
        out.start[b] = total;
        for (std::size_t c = 0; c < chunks; ++c) {
            const std::uint32_t k = at[c * nb + b];
            at[c * nb + b] = total;
            total += k;
        }
    }
    out.start[nb] = total;
    out.items.resize(total);
    auto place = [&](std::size_t c0, std::size_t c1) {
        for (std::size_t c = c0; c < c1; ++c) {
            std::uint32_t* cursor = &at[c * nb];
            for (std::size_t i = c * kChunk; i < std::min(n, (c + 1) * kChunk); ++i) {
                const std::array<std::uint8_t, 2> r = out.reach[i];
                for (int b = r[0]; b <= r[1]; ++b)
                    out.items[cursor[b]++] = std::uint32_t(i);
            }
        }
    };
    gscache::parallelFor(chunks, 1, threads, nullptr, place);
}

} // namespace

AcGsView::AcGsView() = default;

AcGsView::~AcGsView() {
    if (device_ != nullptr)
        device_->erase(this);
}

bool AcGsView::add(AcGiDrawable* drawable, AcGsModel* model) {
    if (drawable == nullptr || model == nullptr || drawable->objectId().isNull())
        return false;
    drawables_.push_back({drawable->objectId(), model});
    valid_ = false;
    return true;
}

bool AcGsView::erase(AcGiDrawable* drawable) {
    if (drawable == nullptr)
        return false;
    const auto before = drawables_.size();
    std::erase_if(drawables_, [&](const Entry& e) { return e.drawable == drawable->objectId(); });
    valid_ = false;
    return drawables_.size() != before;
}

void AcGsView::eraseAll() {
    drawables_.clear();
    valid_ = false;
}

void AcGsView::setView(const AcGePoint3d& position, const AcGePoint3d& target,
                       const AcGeVector3d& upVector, double fieldWidth, double fieldHeight,
                       Projection projection) {
    const AcGeVector3d back = position - target;
    if (back.isZeroLength() || upVector.crossProduct(back).isZeroLength() || !(fieldWidth >= 0) ||
        !(fieldHeight >= 0) || !std::isfinite(fieldWidth) || !std::isfinite(fieldHeight))
        return;
    eye_ = position;
    target_ = target;
    up_ = upVector;
    // A flat drawing seen edge-on has a field of no height (or no width):
    // the viewport's aspect gives it one when it is shown. With neither (a
    // point, or a line along the view), the camera moves and the field stays.
    if (fieldWidth > 0 || fieldHeight > 0) {
        fieldWidth_ = fieldWidth;
        fieldHeight_ = fieldHeight;
    }
    projection_ = projection;
    valid_ = false;
}

void AcGsView::basis(AcGeVector3d& right, AcGeVector3d& up, AcGeVector3d& back) const {
    back = (eye_ - target_).normal();
    right = up_.crossProduct(back).normal();
    up = back.crossProduct(right);
}

void AcGsView::shownField(double& width, double& height) const {
    width = fieldWidth_;
    height = fieldHeight_;
    const int w = device_ != nullptr ? device_->width() : 0;
    const int h = device_ != nullptr ? device_->height() : 0;
    if (w <= 0 || h <= 0)
        return;
    const double aspect = double(w) / double(h);
    if (width / height > aspect)
        height = width / aspect;
    else
        width = height * aspect;
}

void AcGsView::getViewport(AcGsDCRect& rect) const {
    const int w = device_ != nullptr ? device_->width() : 0;
    const int h = device_ != nullptr ? device_->height() : 0;
    rect.m_min = {0, 0};
    rect.m_max = {std::max(0, w - 1), std::max(0, h - 1)};
}

AcGeMatrix3d AcGsView::viewingMatrix() const {
    AcGeVector3d r, u, b;
    basis(r, u, b);
    AcGeMatrix3d m;
    const AcGeVector3d rows[3] = {r, u, b};
    const AcGeVector3d t(target_.x, target_.y, target_.z);
    for (int i = 0; i < 3; ++i) {
        m(i, 0) = rows[i].x;
        m(i, 1) = rows[i].y;
        m(i, 2) = rows[i].z;
        m(i, 3) = -rows[i].dotProduct(t);
    }
    return m;
}

AcGeMatrix3d AcGsView::worldToDeviceMatrix() const {
    double fw, fh;
    shownField(fw, fh);
    const int w = device_ != nullptr ? device_->width() : 0;
    const int h = device_ != nullptr ? device_->height() : 0;
    const double s = w > 0 ? double(w) / fw : 1.0 / fw;
    AcGeMatrix3d d;
    d(0, 0) = s;
    d(1, 1) = s;
    d(0, 3) = w / 2.0;
    d(1, 3) = h / 2.0;
    return d * viewingMatrix();
}

void AcGsView::dolly(const AcGeVector3d& v) {
    AcGeVector3d r, u, b;
    basis(r, u, b);
    const AcGeVector3d move = r * v.x + u * v.y - b * v.z;
    eye_ = eye_ + move;
    target_ = target_ + move;
    valid_ = false;
}

void AcGsView::roll(double angle) {
    AcGeVector3d r, u, b;
    basis(r, u, b);
    up_ = u.transformBy(AcGeMatrix3d::rotation(angle, b));
    valid_ = false;
}

void AcGsView::orbit(double x, double y) {
    AcGeVector3d r, u, b;
    basis(r, u, b);
    const double distance = eye_.distanceTo(target_);
    // About the up vector: a positive angle carries the eye to the right.
    AcGeVector3d dir = b;
    dir.transformBy(AcGeMatrix3d::rotation(x, u));
    AcGeVector3d right = r;
    right.transformBy(AcGeMatrix3d::rotation(x, u));
    // About the new right axis: a positive angle carries the eye up.
    const AcGeMatrix3d tilt = AcGeMatrix3d::rotation(-y, right);
    dir.transformBy(tilt);
    AcGeVector3d up = u;
    up.transformBy(tilt);
    eye_ = target_ + dir.normal() * distance;
    up_ = up;
    valid_ = false;
}

void AcGsView::zoom(double factor) {
    if (!(factor > 0) || !std::isfinite(factor))
        return;
    fieldWidth_ /= factor;
    fieldHeight_ /= factor;
    valid_ = false;
}

void AcGsView::update() {
    if (device_ != nullptr)
        device_->draw(*this);
}

// The picture's colour and depth, and per drawable the projected vertices,
// their light and the bands' lists, which are as large as the drawables'
// geometry: made anew each frame, allocating and zeroing them cost more than
// projecting into them. The peak is the same; they stay between frames.
struct AcGsDevice::Scratch {
    struct Drawable {
        Buffer<gsraster::Vertex> vertices; // per position
        Buffer<float> shades;              // per shading vertex (Gouraud)
        Binned triangles;                  // triangle numbers
    };
    Buffer<std::uint32_t> colour;
    Buffer<float> depth;
    std::vector<Drawable> drawables;
};

AcGsDevice::AcGsDevice(HWND window) : window_(window), scratch_(std::make_unique<Scratch>()) {}

AcGsDevice::~AcGsDevice() {
    eraseAll();
}

void AcGsDevice::onSize(int width, int height) {
    width = std::max(0, width);
    height = std::max(0, height);
    // What the user saw stays in sight: each view's field becomes the field
    // it showed at the old size, which the new size then widens in one
    // direction to its own aspect. Keeping the asked field instead would let
    // a window made wider cut off the top and bottom of a field that was
    // widened vertically before. An empty window (minimised) shows nothing
    // to keep, and a size that does not change keeps the field as it is.
    if (width_ > 0 && height_ > 0 && width > 0 && height > 0 &&
        (width != width_ || height != height_))
        for (AcGsView* v : views_)
            v->shownField(v->fieldWidth_, v->fieldHeight_);
    width_ = width;
    height_ = height;
    invalidate();
}

bool AcGsDevice::add(AcGsView* view) {
    if (view == nullptr || view->device_ != nullptr)
        return false;
    view->device_ = this;
    view->valid_ = false;
    views_.push_back(view);
    return true;
}

bool AcGsDevice::erase(AcGsView* view) {
    const auto it = std::find(views_.begin(), views_.end(), view);
    if (it == views_.end())
        return false;
    (*it)->device_ = nullptr;
    views_.erase(it);
    return true;
}

void AcGsDevice::eraseAll() {
    for (AcGsView* v : views_)
        v->device_ = nullptr;
    views_.clear();
}

void AcGsDevice::invalidate() {
    for (AcGsView* v : views_)
        v->invalidate();
}

void AcGsDevice::update() {
    for (AcGsView* v : views_)
        if (!v->isValid())
            draw(*v);
}

void AcGsDevice::draw(AcGsView& view) {
    view.valid_ = true;
    const int w = width_, h = height_;
    if (w <= 0 || h <= 0)
        return;
    // Each band clears its own rows and hands them to the window itself:
    // done here, once for the whole picture, clearing and copying a million
    // pixels took a frame's worth of time on one core while the others
    // waited.
    const std::size_t n = std::size_t(w) * std::size_t(h);
    Buffer<std::uint32_t>& colour = scratch_->colour;
    Buffer<float>& depth = scratch_->depth;
    colour.resize(n);
    depth.resize(n);
    WINDOWSURFACE surface{};
    const bool toWindow =
        window_ != nullptr && GetWindowSurface(window_, &surface) && surface.pixels != nullptr;
    // The columns of the picture the window shows, and where they go.
    const int x0 = toWindow ? std::clamp(int(surface.clip.left - surface.origin.x), 0, w) : 0;
    const int x1 = toWindow ? std::clamp(int(surface.clip.right - surface.origin.x), x0, w) : 0;

    AcGeVector3d r, u, b;
    view.basis(r, u, b);
    double fw, fh;
    view.shownField(fw, fh);
    const double s = double(w) / fw;
    const AcGsView::RenderMode mode = view.mode();
    const bool shaded = mode >= AcGsView::kFlatShaded;
    const bool flat = mode == AcGsView::kFlatShaded || mode == AcGsView::kFlatShadedWithWireframe;
    const bool edges = mode == AcGsView::kWireframe || mode == AcGsView::kHiddenLine ||
                       mode == AcGsView::kFlatShadedWithWireframe ||
                       mode == AcGsView::kGouraudShadedWithWireframe;
    const bool fill = mode != AcGsView::kWireframe;

    // The picture is drawn in horizontal bands, one a thread; each band
    // draws the triangles and edges that reach its rows, in their order.
    int threads = threads_ != 0 ? threads_ : int(std::thread::hardware_concurrency());
    threads = std::clamp(threads, 1, std::min(16, h));
    // Bands of some sixteen rows, more than the threads, taken in turn by
    // whichever thread is free: a mesh in the middle of the picture keeps
    // every thread busy.
    const int bands = std::min(h, std::max(threads, std::min(h / 16, 4 * threads)));
    std::vector<int> bandRow(std::size_t(bands) + 1);
    std::vector<std::uint8_t> bandOfRow(std::size_t(h), 0);
    for (int i = 0; i <= bands; ++i)
        bandRow[std::size_t(i)] = int(std::int64_t(h) * i / bands);
    for (int i = 0; i < bands; ++i)
        for (int y = bandRow[std::size_t(i)]; y < bandRow[std::size_t(i) + 1]; ++y)
            bandOfRow[std::size_t(y)] = std::uint8_t(i);
    struct Prepared {
        const gscache::Geometry* g;
        const Buffer<gsraster::Vertex>* pv; // per position
        const Buffer<float>* shade;         // per shading vertex (Gouraud)
        float bias;
        const Binned* triangles; // triangle numbers
    };
    auto light = [&](double nx, double ny, double nz) {
        const double c = std::fabs(nx * b.x + ny * b.y + nz * b.z);
        return float(0.25 + 0.75 * c);
    };
    std::vector<Prepared> prepared;
    if (scratch_->drawables.size() < view.drawables_.size())
        scratch_->drawables.resize(view.drawables_.size());
    for (const AcGsView::Entry& entry : view.drawables_) {
        const gscache::Geometry& g = entry.model->geometry(entry.drawable);
        const AcGePoint3d& t = view.target_;
        Scratch::Drawable& mine = scratch_->drawables[prepared.size()];
        Buffer<gsraster::Vertex>& pv = mine.vertices;
        pv.resize(g.positions.size() / 3);
        // The depth range of each block of positions, joined in block
        // order: the range one walk over them all finds.
        constexpr std::size_t kProjectGrain = 1 << 15;
        std::vector<std::array<float, 2>> depths((pv.size() + kProjectGrain - 1) / kProjectGrain);
        auto project = [&](std::size_t first, std::size_t end) {
            float zmin = std::numeric_limits<float>::infinity(), zmax = -zmin;
            for (std::size_t i = first; i < end; ++i) {
                const float* q = &g.positions[3 * i];
                const AcGeVector3d d(q[0] - t.x, q[1] - t.y, q[2] - t.z);
                const gsraster::Vertex v{float(w / 2.0 + d.dotProduct(r) * s),
                                         float(h / 2.0 - d.dotProduct(u) * s),
                                         float(-d.dotProduct(b)), 1.0f};
                pv[i] = v;
                zmin = std::min(zmin, v.z);
                zmax = std::max(zmax, v.z);
            }
            depths[first / kProjectGrain] = {zmin, zmax};
        };
        gscache::parallelFor(pv.size(), kProjectGrain, threads_, nullptr, project);
        if (shaded && !flat) {
            Buffer<float>& shade = mine.shades;
            shade.resize(g.shadingAt.size());
            auto shadeAll = [&](std::size_t first, std::size_t end) {
                for (std::size_t i = first; i < end; ++i) {
                    const float* nrm = &g.normals[3 * i];
                    shade[i] = light(nrm[0], nrm[1], nrm[2]);
                }
            };
            gscache::parallelFor(shade.size(), 1 << 15, threads_, nullptr, shadeAll);
        }
        float zmin = std::numeric_limits<float>::infinity(), zmax = -zmin;
        for (const std::array<float, 2>& z : depths) {
            zmin = std::min(zmin, z[0]);
            zmax = std::max(zmax, z[1]);
        }
        // Edges lying on faces must win over them where the two meet. A
        // face steep to the line of sight changes depth quickly between the
        // line and the pixel centre the face was sampled at, so the margin
        // is a few pixels' width in depth, and a small share of the depth
        // range for faces seen flat; both are far less than a real gap.
        const float bias = std::max(zmax > zmin ? (zmax - zmin) * 2e-3f : 0.0f, float(3.0 / s));
        auto corner = [&](std::uint32_t tri, int k) -> const gsraster::Vertex& {
            return pv[g.shadingAt[g.triangles[tri].v[k]]];
        };
        // A side of a triangle reaches no band its triangle does not.
        if (fill || edges)
            bin(g.triangles.size(), bands, threads_, bandOfRow, mine.triangles,
                [&](std::uint32_t tri, float& low, float& high) {
                    const float y0 = corner(tri, 0).y, y1 = corner(tri, 1).y, y2 = corner(tri, 2).y;
                    if (std::isnan(y0) || std::isnan(y1) || std::isnan(y2))
                        low = high = y0 + y1 + y2;
                    else
                        low = std::min({y0, y1, y2}), high = std::max({y0, y1, y2});
                });
        prepared.push_back({&g, &pv, &mine.shades, bias, &mine.triangles});
    }
    auto show = [&](int first, int last) {
        if (!toWindow || x1 <= x0)
            return;
        for (int y = first; y < last; ++y) {
            const int sy = surface.origin.y + y;
            if (sy < surface.clip.top || sy >= surface.clip.bottom)
                continue;
            std::copy_n(colour.data() + std::size_t(y) * std::size_t(w) + std::size_t(x0), x1 - x0,
                        surface.pixels + std::size_t(sy) * std::size_t(surface.width) +
                            std::size_t(surface.origin.x + x0));
        }
    };
    auto drawBand = [&](int band, int first, int last) {
        const std::size_t rows = std::size_t(first) * std::size_t(w);
        const std::size_t count = std::size_t(last - first) * std::size_t(w);
        std::fill_n(colour.data() + rows, count, kBackground);
        std::fill_n(depth.data() + rows, count, std::numeric_limits<float>::infinity());
        gsraster::Canvas canvas(w, h, colour.data(), depth.data(), first, last);
        const float top = float(first), bottom = float(last);
        for (const Prepared& p : prepared) {
            const gscache::Geometry& g = *p.g;
            const Buffer<gsraster::Vertex>& pv = *p.pv;
            const Buffer<float>& shade = *p.shade;
            const Binned& binned = *p.triangles;
            const float* wp = g.positions.data();
            // Triangle i's colour, walking the runs in order.
            std::size_t run = 0;
            auto colourOf = [&](std::size_t i) {
                while (run + 1 < g.colours.size() && g.colours[run + 1].first <= i)
                    ++run;
                return g.colours[run].rgb;
            };
            if (fill) {
                const std::uint32_t* it = binned.items.data() + binned.start[band];
                const std::uint32_t* end = binned.items.data() + binned.start[band + 1];
                for (; it != end; ++it) {
                    const std::size_t i = *it;
                    const gscache::Triangle& tri = g.triangles[i];
                    std::uint32_t at[3];
                    gsraster::Vertex c[3];
                    for (int k = 0; k < 3; ++k) {
                        at[k] = g.shadingAt[tri.v[k]];
                        c[k] = pv[at[k]];
                    }
                    // Wholly above or below the band: neither it nor a line
                    // along it is drawn here.
                    if ((c[0].y < top && c[1].y < top && c[2].y < top) ||
                        (c[0].y >= bottom && c[1].y >= bottom && c[2].y >= bottom))
                        continue;
                    const std::uint32_t rgb = colourOf(i);
                    if (flat) {
                        const float *a = wp + 3 * at[0], *q = wp + 3 * at[1], *e = wp + 3 * at[2];
                        const AcGeVector3d e1(q[0] - a[0], q[1] - a[1], q[2] - a[2]);
                        const AcGeVector3d e2(e[0] - a[0], e[1] - a[1], e[2] - a[2]);
                        const AcGeVector3d fn = e1.crossProduct(e2);
                        const double len = fn.length();
                        c[0].shade = len > 0 ? light(fn.x / len, fn.y / len, fn.z / len) : 0.25f;
                    } else if (shaded) {
                        for (int k = 0; k < 3; ++k)
                            c[k].shade = shade[tri.v[k]];
                    }
                    const long covered = canvas.fillTriangle(c[0], c[1], c[2], rgb, flat, shaded);
                    // A sliver thinner than a pixel covers no centre: keep it
                    // as a line along its longest side, so thin parts do not
                    // vanish. (Which band it is in does not matter: a sliver
                    // covers no centre in any band.)
                    if (covered == 0 && shaded) {
                        int k = 0;
                        double best = -1;
                        for (int e = 0; e < 3; ++e) {
                            const gsraster::Vertex &a = c[e], &q = c[(e + 1) % 3];
                            const double ex = double(q.x) - a.x, ey = double(q.y) - a.y;
                            const double len = ex * ex + ey * ey; // squared: the same order
                            if (len > best) {
                                best = len;
                                k = e;
                            }
                        }
                        canvas.drawLine(c[k], c[(k + 1) % 3],
                                        gsraster::scale(rgb, c[flat ? 0 : k].shade), 0);
                    }
                }
            }
            auto edge = [&](const gsraster::Vertex& ea, const gsraster::Vertex& eb,
                            std::uint32_t rgb) {
                // Over shaded faces, edges a few pixels short would only
                // darken a dense mesh into one colour; the shading shows its
                // shape there.
                if (shaded && std::fabs(eb.x - ea.x) + std::fabs(eb.y - ea.y) < 6.0f)
                    return;
                canvas.drawLine(ea, eb, shaded ? gsraster::scale(rgb, 0.3f) : rgb, p.bias);
            };
            if (edges) {
                run = 0;
                for (std::uint32_t j = binned.start[band]; j < binned.start[band + 1]; ++j) {
                    const std::size_t i = binned.items[j];
                    const std::uint8_t bits = g.sides[i];
                    if (bits == 0)
                        continue;
                    const gscache::Triangle& tri = g.triangles[i];
                    const std::uint32_t rgb = colourOf(i);
                    for (int k = 0; k < 3; ++k)
                        if (bits & (1u << k))
                            edge(pv[g.shadingAt[tri.v[k]]], pv[g.shadingAt[tri.v[(k + 1) % 3]]],
                                 rgb);
                }
                for (const gscache::Segment& seg : g.edges)
                    edge(pv[seg.a], pv[seg.b], seg.rgb);
            }
            for (const gscache::Segment& seg : g.lines)
                canvas.drawLine(pv[seg.a], pv[seg.b], seg.rgb, p.bias);
            for (const gscache::Point& pt : g.points)
                canvas.drawPoint(pv[pt.v], pt.rgb);
        }
        show(first, last);
    };
    // The bands are taken in turn by the helper threads of parallelFor, which are
    // already running: starting a thread per band worker for every frame
    // cost more than many a band.
    // The bands with the most triangles go first, so that no thread is
    // left with a full band while the others have finished.
    std::vector<std::uint32_t> order(static_cast<std::size_t>(bands));
    std::vector<std::uint64_t> load(order.size(), 0);
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = std::uint32_t(i);
        for (const Prepared& p : prepared)
            if (p.triangles->start.size() == order.size() + 1)
                load[i] += p.triangles->start[i + 1] - p.triangles->start[i];
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t x, std::uint32_t y) { return load[x] > load[y]; });
    auto drawBands = [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
            const std::size_t band = order[i];
            drawBand(int(band), bandRow[band], bandRow[band + 1]);
        }
    };
    // The stage begins here whichever thread draws the bands: the calling
    // thread may draw none of them or only the last.
    cadprogress::Report(u"drawing", 0, std::uint64_t(bands), false);
    gscache::parallelFor(std::size_t(bands), 1, threads, u"drawing", drawBands);
}

AcGsView* AcGsClassFactory::createView(const AcGsClientViewInfo*, bool) {
    return new AcGsView();
}

void AcGsClassFactory::deleteView(AcGsView* view) {
    delete view;
}

AcGsModel* AcGsManager::createAutoCADModel() {
    return new AcGsModel();
}

AcGsDevice* AcGsManager::createAutoCADDevice(HWND window) {
    return new AcGsDevice(window);
}

void AcGsManager::destroyAutoCADModel(AcGsModel* model) {
    delete model;
}

void AcGsManager::destroyAutoCADDevice(AcGsDevice* device) {
    delete device;
}

AcGsManager* acgsGetGsManager(void*) {
    static AcGsManager manager;
    return &manager;
}
