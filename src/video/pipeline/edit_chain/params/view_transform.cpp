#include "video/pipeline/edit_chain/params/view_transform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nuvra::video::pipeline::edit_chain {
namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

Mat3d multiply(const Mat3d& a, const Mat3d& b) {
    Mat3d out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) out[r][c] += a[r][k] * b[k][c];
    return out;
}

// The adjugate over the determinant, the determinant kept at least `floor` in magnitude.
Mat3d inverse(const Mat3d& m, double floor) {
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    if (std::abs(det) < floor) det = floor;
    Mat3d adj{{{c00, m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][1] * m[1][2] - m[0][2] * m[1][1]},
               {c01, m[0][0] * m[2][2] - m[0][2] * m[2][0], m[0][2] * m[1][0] - m[0][0] * m[1][2]},
               {c02, m[0][1] * m[2][0] - m[0][0] * m[2][1], m[0][0] * m[1][1] - m[0][1] * m[1][0]}}};
    for (auto& row : adj)
        for (double& v : row) v /= det;
    return adj;
}

Mat3d translation(double x, double y) { return {{{1, 0, x}, {0, 1, y}, {0, 0, 1}}}; }

// The eye's quarter turns and mirror in picture-centred coordinates: mirror x turns^n.
std::array<float, 4> orientation_matrix(const editor::stack::EyeOrientation& eye) {
    std::array<float, 4> o{1, 0, 0, 1};
    for (int i = 0; i < eye.turns % 4; ++i) o = {o[2], o[3], -o[0], -o[1]};  // (s, t) -> (t, -s) after o
    if (eye.mirror) o = {-o[0], -o[1], o[2], o[3]};
    return o;
}

}  // namespace

std::array<float, 12> EyeTransform::values() const {
    return {linear[0], linear[1], linear[2], linear[3], offset[0], offset[1], offset[2], offset[3],
            balance[0], balance[1], balance[2], balance[3]};
}

std::array<float, 13> EyeTransform::flattened() const {
    return {linear[0], linear[1], offset[0], linear[2], linear[3], offset[1], offset[2], offset[3], 1.0f,
            balance[0], balance[1], balance[2], balance[3]};
}

Mat3d matrix_sqrt3(const Mat3d& m) {
    const double n = std::abs(m[2][2]) < 1e-300 ? 1.0 : m[2][2];
    Mat3d y = m;
    for (auto& row : y)
        for (double& v : row) v /= n;
    Mat3d z{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    Mat3d next = y;
    for (int step = 0; step < 40; ++step) {
        const Mat3d z_inv = inverse(z, 1e-300);
        const Mat3d y_inv = inverse(y, 1e-300);
        double change = 0;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                next[r][c] = (y[r][c] + z_inv[r][c]) / 2;
                const double d = std::abs(next[r][c] - y[r][c]);
                if (d > change) change = d;  // a NaN difference is ignored
            }
        if (change < 1e-15) return next;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) z[r][c] = (z[r][c] + y_inv[r][c]) / 2;
        y = next;
    }
    return next;
}

std::array<float, 8> eye_homography(const EditParams& p, bool left, float picture_aspect) {
    const double a = picture_aspect;
    const double theta = p.geometry.rotation_deg * kDegree;
    const double c = p.convergence;
    const Mat3d rotation{{{std::cos(theta), std::sin(theta) / a, 0}, {-a * std::sin(theta), std::cos(theta), 0}, {0, 0, 1}}};
    const Mat3d perspective{{{1, 0, 0}, {0, 1, 0}, {2.0 / 3.0 * p.geometry.perspective.horizontal, 2.0 / 3.0 * p.geometry.perspective.vertical, 1}}};
    Mat3d geometry = multiply(multiply(perspective, rotation), translation(-c / 2, 0));
    if (!left) geometry = multiply(translation(c * std::cos(theta), -a * c * std::sin(theta)), geometry);

    const double k = std::max(1.0 + p.align.scale, 0.05);
    const double r = p.align.roll_deg * kDegree;
    const Mat3d align = multiply(translation(0, -p.align.vertical),
                                 Mat3d{{{k * std::cos(r), -k * std::sin(r), 0},
                                        {k * std::sin(r), k * std::cos(r), 0},
                                        {p.align.keystone_horizontal, p.align.keystone_vertical, 1}}});
    const Mat3d root = matrix_sqrt3(align);
    const Mat3d d{{{a, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const Mat3d d_inv{{{1 / a, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    Mat3d half = multiply(multiply(d_inv, root), d);
    if (!left) half = inverse(half, 1e-300);
    const Mat3d h = multiply(half, geometry);
    double last = h[2][2];
    if (std::abs(last) < 1e-12) last = 1e-12;
    auto at = [&](int row, int col) { return static_cast<float>(h[row][col] / last); };
    return {at(0, 0), at(0, 1), at(1, 0), at(1, 1), at(0, 2), at(1, 2), at(2, 0), at(2, 1)};
}

EyeTransform eye_view_transform(const EditParams& p, bool left, float aspect) {
    const auto& crop = p.geometry.crop;
    const float x0 = crop[0], y0 = crop[1];
    const float w = std::max(crop[2], 1e-6f), h = std::max(crop[3], 1e-6f);
    const std::array<float, 8> m = eye_homography(p, left, aspect * h / w);
    const float cx = x0 + w / 2 - 0.5f, cy = y0 + h / 2 - 0.5f;
    float d = 1 + m[6] * cx + m[7] * cy;
    if (std::abs(d) < 1e-12f) d = 1e-12f;
    EyeTransform t;
    t.linear = {w * m[0] / d, h * m[1] / d, w * m[2] / d, h * m[3] / d};
    t.offset = {(m[0] * cx + m[1] * cy + m[4]) / d, (m[2] * cx + m[3] * cy + m[5]) / d, w * m[6] / d, h * m[7] / d};
    const auto& b = p.depth_balance;
    const float ul = b.upper_left, ur = b.upper_right, ll = b.lower_left, lr = b.lower_right;
    const float kk = ul - ur - ll + lr;
    const float e = (left ? -0.5f : 0.5f) / w;
    t.balance = {e * (ul + (ur - ul) * x0 + (ll - ul) * y0 + kk * x0 * y0), e * w * ((ur - ul) + kk * y0),
                 e * h * ((ll - ul) + kk * x0), e * w * h * kk};
    return t;
}

OrientedTransform brush_view_transform(const EditParams& p, bool left, float aspect) {
    EyeTransform t = eye_view_transform(p, left, aspect);
    const auto& eye = left ? p.orient.left : p.orient.right;
    const std::array<float, 4> o = orientation_matrix(eye);
    const auto& l = t.linear;
    t.linear = {o[0] * l[0] + o[1] * l[2], o[0] * l[1] + o[1] * l[3], o[2] * l[0] + o[3] * l[2], o[2] * l[1] + o[3] * l[3]};
    const float tx = t.offset[0], ty = t.offset[1];
    t.offset[0] = o[0] * tx + o[1] * ty;
    t.offset[1] = o[2] * tx + o[3] * ty;
    return {t, eye.mirror};
}

Point2 warp_point(const EyeTransform& t, Point2 p) {
    const auto [a, b, c, d] = t.linear;
    const auto [tx, ty, px, py] = t.offset;
    const auto [k0, kx, ky, kxy] = t.balance;
    const float x = p[0], y = p[1];
    const float xs = x + k0 + kx * x + ky * y + kxy * x * y;
    const float s = xs - 0.5f, u = y - 0.5f;
    float q = 1 + px * s + py * u;
    if (std::abs(q) < 1e-6f) q = 1e-6f;
    return {(tx + a * s + b * u) / q + 0.5f, (ty + c * s + d * u) / q + 0.5f};
}

Point2 unwarp_point(const EyeTransform& t, Point2 p) {
    const float m0 = t.linear[0], m1 = t.linear[1], m2 = t.linear[2], m3 = t.linear[3];
    const float m4 = t.offset[0], m5 = t.offset[1], m6 = t.offset[2], m7 = t.offset[3];
    const float c0 = t.balance[0], c1 = t.balance[1], c2 = t.balance[2], c3 = t.balance[3];
    const float qx = p[0] - 0.5f, qy = p[1] - 0.5f;
    // H = [[m0, m1, m4], [m2, m3, m5], [m6, m7, 1]]: its adjugate.
    const float a00 = m3 - m5 * m7, a01 = m4 * m7 - m1, a02 = m1 * m5 - m4 * m3;
    const float a10 = m5 * m6 - m2, a11 = m0 - m4 * m6, a12 = m4 * m2 - m0 * m5;
    const float a20 = m2 * m7 - m3 * m6, a21 = m1 * m6 - m0 * m7, a22 = m0 * m3 - m1 * m2;
    float det = m0 * a00 + m1 * a10 + m4 * a20;
    if (std::abs(det) < 1e-12f) det = 1e-12f;
    float k = a22 / det;
    if (std::abs(k) < 1e-12f) k = 1e-12f;
    const float s = 1 / (det * k);
    float w = (a20 * qx + a21 * qy) * s + 1;
    if (std::abs(w) < 1e-6f) w = 1e-6f;
    const float x = (a00 * qx + a01 * qy + a02) * s / w + 0.5f;
    const float y = (a10 * qx + a11 * qy + a12) * s / w + 0.5f;
    float g = 1 + c1 + c3 * y;
    if (std::abs(g) < 1e-6f) g = 1e-6f;
    return {(x - c0 - c2 * y) / g, y};
}

std::array<float, 4> mask_point_transform(const EyeTransform& t, Point2 p) {
    const Point2 layer = unwarp_point(t, p);
    const float x = layer[0], y = layer[1];
    const float m0 = t.linear[0], m1 = t.linear[1], m2 = t.linear[2], m3 = t.linear[3];
    const float m4 = t.offset[0], m5 = t.offset[1], m6 = t.offset[2], m7 = t.offset[3];
    const float c0 = t.balance[0], c1 = t.balance[1], c2 = t.balance[2], c3 = t.balance[3];
    const float xs = c0 + c2 * y + (1 + c1 + c3 * y) * x;
    const float u = xs - 0.5f, v = y - 0.5f;
    float w = m6 * u + m7 * v + 1;
    if (std::abs(w) < 1e-6f) w = 1e-6f;
    const float px = (m0 * u + m1 * v + m4) / w, py = (m2 * u + m3 * v + m5) / w;
    const Point2 da{(m0 - m6 * px) / w, (m2 - m6 * py) / w};
    const Point2 db{(m1 - m7 * px) / w, (m3 - m7 * py) / w};
    const Point2 jx{(1 + c1 + c3 * y) * da[0], (1 + c1 + c3 * y) * da[1]};
    const Point2 jy{(c2 + c3 * x) * da[0] + db[0], (c2 + c3 * x) * da[1] + db[1]};
    float e = jx[0] * jy[1] - jx[1] * jy[0];
    if (std::abs(e) < 1e-12f) e = 1e-12f;
    return {jy[1] / e, -jy[0] / e, -jx[1] / e, jx[0] / e};
}

PictureTransform neutral_picture_transform(float scale) {
    const float s = std::max(scale, 1e-4f);
    return {eye_view_transform(EditParams{}, true, s), s, s};
}

PictureTransform region_picture_transform(const EditParams& params, float aspect) {
    const float c = std::max(aspect, 1e-4f);
    const auto& crop = params.geometry.crop;
    return {eye_view_transform(params, true, c), c, c * std::max(crop[3], 1e-6f) / std::max(crop[2], 1e-6f)};
}

}  // namespace nuvra::video::pipeline::edit_chain
