/*
 * Applies 4×4 transforms in place to caller-owned 16-float arrays, using the row-major, row-vector
 * layout the header describes. Identity resets a matrix. The other calls each fold one elementary
 * transform into its columns, so the order of the calls changes the result.
 */
#include "Display/MatrixHelper.h"

#include <cmath>

namespace {
inline float& At(float* m, int r, int c) { return m[(r - 1) * 4 + (c - 1)]; }
} // namespace

void MatrixHelper::Identity(float* m)
{
    // Indices 0, 5, 10 and 15 are the diagonal (i % 5 == 0), so they become 1 and all other
    // elements 0.
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void MatrixHelper::Translate(float* m, float x, float y, float z)
{
    for (int r = 1; r <= 4; ++r) {
        // The row's fourth column is the weight: in an identity it is 1 only in row 4, so only row
        // 4 gains (x, y, z).
        const float w = At(m, r, 4);
        At(m, r, 1) += x * w;
        At(m, r, 2) += y * w;
        At(m, r, 3) += z * w;
    }
}

void MatrixHelper::RotateAxis(float* m, float degrees, int axis)
{
    // Degrees to radians (π/180): 90 gives about 1.5708, so c is 0 and s is 1.
    const float a = degrees * 0.017453292f;
    const float c = std::cos(a), s = std::sin(a);
    for (int r = 1; r <= 3; ++r) {
        // The old values are read first because each case overwrites two columns and both new
        // values need both old ones.
        const float m1 = At(m, r, 1), m2 = At(m, r, 2), m3 = At(m, r, 3);
        switch (axis) {
        case AxisX:
            At(m, r, 2) = c * m2 - s * m3;
            At(m, r, 3) = s * m2 + c * m3;
            break;
        case AxisY:
            At(m, r, 1) = c * m1 + s * m3;
            At(m, r, 3) = c * m3 - s * m1;
            break;
        case AxisZ:
            At(m, r, 1) = c * m1 - s * m2;
            At(m, r, 2) = s * m1 + c * m2;
            break;
        default: return;
        }
    }
}

void MatrixHelper::Rotate3(float* m, float degreesX, float degreesY, float degreesZ)
{
    if (degreesX != 0) RotateAxis(m, degreesX, AxisX);
    if (degreesY != 0) RotateAxis(m, degreesY, AxisY);
    if (degreesZ != 0) RotateAxis(m, degreesZ, AxisZ);
}

void MatrixHelper::Scale(float* m, float sx, float sy, float sz)
{
    for (int r = 1; r <= 3; ++r) {
        At(m, r, 1) *= sx;
        At(m, r, 2) *= sy;
        At(m, r, 3) *= sz;
    }
}
