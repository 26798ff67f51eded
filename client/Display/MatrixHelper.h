#pragma once
// 4×4 matrix operations of the quads and the display's camera. Matrices are
// 16 floats, row-major (element r,c at index 4(r−1)+c−1), used with row
// vectors: a point p becomes p × M, so a translation lives in row 4.
class MatrixHelper {
public:
    virtual ~MatrixHelper() = default;

    enum Axis { AxisX = 11, AxisY = 12, AxisZ = 13 };

    static void Identity(float* m);
    // m × translation: every row gains (x, y, z) times its fourth element.
    static void Translate(float* m, float x, float y, float z);
    // Rotation by degrees about one axis; rows 1 to 3 change.
    static void RotateAxis(float* m, float degrees, int axis);
    // About X, then Y, then Z, each only when its angle is not 0.
    static void Rotate3(float* m, float degreesX, float degreesY, float degreesZ);
    // Rows 1 to 3: column 1 × sx, column 2 × sy, column 3 × sz.
    static void Scale(float* m, float sx, float sy, float sz);
};
