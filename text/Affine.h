// The affine mapping of a drawn run: scaled about the pen, then rotated about the rotation
// centre (positive degrees turn counter-clockwise on screen).
#pragma once

#include <cmath>

namespace stt {

struct TAffine {
  double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;  // x' = A x + B y + E, y' = C x + D y + F

  static TAffine Run(double penX, double penY, double scaleX, double scaleY, double degrees, double cx, double cy) {
    const double t = degrees * M_PI / 180.0, cs = std::cos(t), sn = std::sin(t);
    // Scale about the pen.
    const double sx = scaleX / 100.0, sy = scaleY / 100.0;
    const double ex = penX - sx * penX, ey = penY - sy * penY;
    // Rotate about the centre: x' = cx + (x - cx) cos + (y - cy) sin, y' = cy - (x - cx) sin + (y - cy) cos.
    TAffine m;
    m.A = cs * sx;
    m.B = sn * sy;
    m.C = -sn * sx;
    m.D = cs * sy;
    m.E = cs * (ex - cx) + sn * (ey - cy) + cx;
    m.F = -sn * (ex - cx) + cs * (ey - cy) + cy;
    return m;
  }
  bool Invertible() const { return std::abs(A * D - B * C) > 1e-12; }
  TAffine Inverse() const {
    const double det = A * D - B * C;
    TAffine m;
    m.A = D / det;
    m.B = -B / det;
    m.C = -C / det;
    m.D = A / det;
    m.E = -(m.A * E + m.B * F);
    m.F = -(m.C * E + m.D * F);
    return m;
  }
  void Map(double x, double y, double& ox, double& oy) const {
    ox = A * x + B * y + E;
    oy = C * x + D * y + F;
  }
};

}  // namespace stt
