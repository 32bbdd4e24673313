#pragma once

// The ".mgl" model file of the 3-D view: a little-endian binary file with a fixed header (scale,
// three fixed rotations), materials, indexed triangles, vertices, normals, texture coordinates,
// material groups and a translation. readMglModel is a pure function of the file's bytes, apart
// from any OpenGL: a file that does not hold together gives the empty model and a reason.

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>

#include <array>

struct MglMaterial
{
    // Red, green, blue, alpha; the file's one alpha is the fourth component of all four colours.
    std::array<float, 4> ambient{};
    std::array<float, 4> diffuse{};
    std::array<float, 4> specular{};
    std::array<float, 4> emission{};
    float shininess = 0.0f;
    quint16 reserved = 0;   // kept with the record, not drawn
};

struct MglTriangle
{
    std::array<qint16, 3> vertex{};
    std::array<qint16, 3> normal{};
    std::array<qint16, 3> texture{};
};

struct MglGroup
{
    qint16 material = 0;
    qint16 count = 0;
};

struct MglModel
{
    // Header: scale in percent (x and y), three fixed rotations (degrees) about their axes.
    qint16 scale = 100;
    std::array<qint16, 3> angles{};
    std::array<std::array<qint8, 3>, 3> axes{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    std::array<float, 3> translation{};

    QList<MglMaterial> materials;
    QList<MglTriangle> triangles;
    QList<std::array<float, 3>> vertices;
    QList<std::array<float, 3>> normals;
    QList<std::array<float, 2>> textureCoordinates;
    QList<MglGroup> groups;
    // The material index of each triangle, in file order, as the groups assign them.
    QList<int> triangleMaterials;

    bool isEmpty() const { return triangles.isEmpty(); }
};

// The model in `bytes`. Every count is checked against the bytes left, every index against its
// list, every group's material against the materials and the groups' triangle counts against the
// number of triangles; on any failure the result is the empty model with the default header and
// `error` (when given) names the first fault. Bytes after the translation are ignored.
MglModel readMglModel(const QByteArray& bytes, QString* error = nullptr);

// The centred square viewport of a w x h view: side min(w, h) at ((w - side) / 2, (h - side) / 2).
QRect squareViewport(int w, int h);
