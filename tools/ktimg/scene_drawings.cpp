// The demo scene's pictures, drawn from distance functions so that every
// edge is soft and every drawing scales to the size asked for.
#include "tools/ktimg/scene_drawings.h"

#include <algorithm>
#include <cmath>

namespace {

struct Colour {
    double r, g, b;
};

double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

double Smooth(double edge0, double edge1, double v)
{
    double t = Clamp01((v - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}

Colour Mix(Colour a, Colour b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

uint32_t Pack(Colour c, double alpha = 1.0)
{
    auto byte = [](double v) { return (uint32_t)std::lround(Clamp01(v / 255.0) * 255.0); };
    return (byte(alpha * 255.0) << 24) | (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

// A repeatable pseudo-random value in 0..1 for an integer seed.
double Hash01(uint32_t n)
{
    n = (n ^ 61u) ^ (n >> 16);
    n *= 9u;
    n ^= n >> 4;
    n *= 0x27d4eb2du;
    n ^= n >> 15;
    return (n & 0xFFFFFF) / 16777215.0;
}

// Signed distances (negative inside).
double Circle(double x, double y, double cx, double cy, double r) { return std::hypot(x - cx, y - cy) - r; }

double Ellipse(double x, double y, double cx, double cy, double rx, double ry)
{
    double k = std::hypot((x - cx) / rx, (y - cy) / ry);
    return (k - 1.0) * std::min(rx, ry);
}

double Capsule(double x, double y, double ax, double ay, double bx, double by, double r)
{
    double px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    double t = Clamp01((px * dx + py * dy) / (dx * dx + dy * dy));
    return std::hypot(px - dx * t, py - dy * t) - r;
}

// A shape between rows y0 and y1 whose half width grows from w0 to w1.
double Flare(double x, double y, double cx, double y0, double y1, double w0, double w1)
{
    double t = Clamp01((y - y0) / (y1 - y0));
    double half = w0 + (w1 - w0) * t;
    return std::max({std::fabs(x - cx) - half, y0 - y, y - y1});
}

// Night falling over the hills: indigo above, a warm band at the horizon,
// a few stars and two soft clouds.
void Sky(int w, int h, std::vector<uint32_t> *out)
{
    const Colour top = {18, 22, 64}, middle = {92, 70, 140}, horizon = {246, 158, 112}, low = {250, 196, 150};
    for (int y = 0; y < h; y++) {
        double v = (y + 0.5) / h;
        Colour c = v < 0.45 ? Mix(top, middle, v / 0.45)
            : v < 0.78      ? Mix(middle, horizon, (v - 0.45) / 0.33)
                            : Mix(horizon, low, (v - 0.78) / 0.22);
        for (int x = 0; x < w; x++) {
            double u = (x + 0.5) / w;
            Colour p = c;
            for (int k = 0; k < 2; k++) {
                double cloud =
                    Ellipse(u * w, v * h, w * (0.25 + 0.45 * k), h * (0.3 + 0.12 * k), w * 0.2, h * 0.035);
                p = Mix(p, {236, 180, 196}, 0.35 * (1 - Smooth(-h * 0.03, h * 0.02, cloud)));
            }
            uint32_t cell = (uint32_t)(x / 4) * 7919u + (uint32_t)(y / 4) * 104729u;
            if (v < 0.5 && Hash01(cell) > 0.994 && x % 4 == 1 && y % 4 == 1)
                p = Mix(p, {255, 255, 240}, 0.9 - v);
            (*out)[(size_t)y * w + x] = Pack(p);
        }
    }
}

// Two ridges of hills, the far one lighter; transparent above them.
void Hills(int w, int h, std::vector<uint32_t> *out)
{
    const Colour far = {86, 72, 124}, near = {34, 36, 66};
    for (int x = 0; x < w; x++) {
        double u = (double)x / w;
        double farTop = h * (0.22 + 0.10 * std::sin(u * 5.1 + 0.6) + 0.05 * std::sin(u * 13.0));
        double nearTop = h * (0.52 + 0.12 * std::sin(u * 3.3 + 2.0) + 0.04 * std::sin(u * 9.0 + 1.0));
        for (int y = 0; y < h; y++) {
            double cy = y + 0.5;
            double farCover = Clamp01(cy - farTop + 0.5), nearCover = Clamp01(cy - nearTop + 0.5);
            // Lighter towards the far ridge's top: the last light on it.
            Colour f = Mix(far, {150, 104, 130}, Clamp01(1 - (cy - farTop) / (h * 0.2)) * 0.5);
            Colour c = Mix(f, near, nearCover);
            double alpha = std::max(farCover, nearCover);
            (*out)[(size_t)y * w + x] = Pack(c, alpha);
        }
    }
}

// The union of the character's parts, scaled to the picture: a girl seen
// from the front, long hair with a bow, a dress flaring from the waist.
double Figure(double x, double y, int w, int h)
{
    double cx = w * 0.5;
    double head = Ellipse(x, y, cx, h * 0.16, w * 0.12, h * 0.075);
    double hair = std::min(Circle(x, y, cx, h * 0.145, w * 0.14),
                           Flare(x, y, cx, h * 0.15, h * 0.255, w * 0.14, w * 0.15));
    double bow = std::min(Ellipse(x, y, cx + w * 0.1, h * 0.07, w * 0.05, h * 0.025),
                          Ellipse(x, y, cx + w * 0.18, h * 0.085, w * 0.045, h * 0.025));
    double neck = Capsule(x, y, cx, h * 0.22, cx, h * 0.29, w * 0.045);
    double shoulders = Capsule(x, y, cx - w * 0.17, h * 0.31, cx + w * 0.17, h * 0.31, w * 0.05);
    double torso = Flare(x, y, cx, h * 0.3, h * 0.5, w * 0.18, w * 0.11);
    double skirt = Flare(x, y, cx, h * 0.48, h * 0.86, w * 0.12, w * 0.32);
    double legL = Capsule(x, y, cx - w * 0.07, h * 0.84, cx - w * 0.075, h * 0.975, w * 0.032);
    double legR = Capsule(x, y, cx + w * 0.07, h * 0.84, cx + w * 0.075, h * 0.975, w * 0.032);
    double armL = std::min(Capsule(x, y, cx - w * 0.205, h * 0.33, cx - w * 0.24, h * 0.45, w * 0.04),
                           Capsule(x, y, cx - w * 0.24, h * 0.45, cx - w * 0.2, h * 0.57, w * 0.038));
    double armR = std::min(Capsule(x, y, cx + w * 0.205, h * 0.33, cx + w * 0.24, h * 0.45, w * 0.04),
                           Capsule(x, y, cx + w * 0.24, h * 0.45, cx + w * 0.2, h * 0.57, w * 0.038));
    return std::min({head, hair, bow, neck, shoulders, torso, skirt, legL, legR, armL, armR});
}

// A girl seen against the light: a dark silhouette with soft edges and a
// warm rim where the sunset catches her left side.
void Character(int w, int h, std::vector<uint32_t> *out)
{
    const Colour base = {52, 36, 72}, rimLight = {236, 164, 150};
    double soft = std::max(1.5, w / 120.0), rimWidth = std::max(3.0, w / 40.0);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            double px = x + 0.5, py = y + 0.5;
            double d = Figure(px, py, w, h);
            double alpha = 1 - Smooth(-soft, soft, d);
            // Lit where a step towards the light leaves the figure; only inside it.
            double rim = Smooth(-1, 1, Figure(px - rimWidth, py + rimWidth * 0.5, w, h)) * Clamp01(-d / soft);
            Colour c = Mix(Mix(base, {70, 48, 92}, py / h), rimLight, 0.6 * rim);
            (*out)[(size_t)y * w + x] = alpha > 0 ? Pack(c, alpha) : 0;
        }
    }
}

// The message window: deep blue, lighter towards the top, with a thin light
// frame inset from the edge.
void MessageWindow(int w, int h, std::vector<uint32_t> *out)
{
    const Colour top = {44, 58, 110}, bottom = {14, 20, 48}, frame = {190, 200, 236};
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            Colour c = Mix(top, bottom, (y + 0.5) / h);
            int edge = std::min({x, y, w - 1 - x, h - 1 - y});
            if (edge == 4 || edge == 5)
                c = frame;
            (*out)[(size_t)y * w + x] = Pack(c);
        }
    }
}

// A round glow on black, brightest in the middle: drawn with Add or Screen,
// the black adds nothing.
void Glow(int w, int h, std::vector<uint32_t> *out)
{
    const Colour warm = {255, 226, 160};
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            double r = std::hypot((x + 0.5 - w * 0.5) / (w * 0.5), (y + 0.5 - h * 0.5) / (h * 0.5));
            double k = std::pow(Clamp01(1 - r), 2.2);
            (*out)[(size_t)y * w + x] = Pack({warm.r * k, warm.g * k, warm.b * k});
        }
    }
}

// A small spark of light on black, for drifting particles.
void Spark(int w, int h, std::vector<uint32_t> *out)
{
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            double dx = (x + 0.5 - w * 0.5) / (w * 0.5), dy = (y + 0.5 - h * 0.5) / (h * 0.5);
            double core = std::pow(Clamp01(1 - std::hypot(dx, dy)), 3.0);
            double cross = std::pow(Clamp01(1 - std::fabs(dx) * 6), 2) * Clamp01(1 - std::fabs(dy)) +
                std::pow(Clamp01(1 - std::fabs(dy) * 6), 2) * Clamp01(1 - std::fabs(dx));
            double k = Clamp01(core + 0.5 * cross);
            (*out)[(size_t)y * w + x] = Pack({255 * k, 240 * k, 200 * k});
        }
    }
}

// A shadow on the ground: white (Multiply leaves it alone) around a soft
// dark ellipse.
void Shadow(int w, int h, std::vector<uint32_t> *out)
{
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            double d = Ellipse(x + 0.5, y + 0.5, w * 0.5, h * 0.5, w * 0.45, h * 0.4);
            double k = 1 - Smooth(-h * 0.35, h * 0.05, d);
            double v = 255 - 150 * k;
            (*out)[(size_t)y * w + x] = Pack({v, v * 0.97, v});
        }
    }
}

// Nothing: every pixel transparent, for a layer that receives a picture
// drawn elsewhere.
void Clear(int, int, std::vector<uint32_t> *) {}

const struct {
    const char *name;
    void (*draw)(int w, int h, std::vector<uint32_t> *out);
} kDrawings[] = {
    {"sky", Sky},   {"hills", Hills}, {"character", Character}, {"window", MessageWindow},
    {"glow", Glow}, {"spark", Spark}, {"shadow", Shadow},       {"clear", Clear},
};

}  // namespace

std::string KtSceneDrawingNames()
{
    std::string names;
    for (const auto &d : kDrawings)
        names += (names.empty() ? "" : ", ") + std::string(d.name);
    return names;
}

int KtDrawScenePicture(const std::string &name, int width, int height, std::vector<uint32_t> *pixels)
{
    for (const auto &d : kDrawings) {
        if (name == d.name) {
            pixels->assign((size_t)width * (size_t)height, 0);
            d.draw(width, height, pixels);
            return 0;
        }
    }
    return -1;
}
