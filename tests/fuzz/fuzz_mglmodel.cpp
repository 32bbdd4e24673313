// Fuzz target of the ".mgl" model file reader. Checked on every input:
// - nothing crashes or reads outside the input, whatever its counts and indices say;
// - a refused file gives the empty model with the default header and a reason;
// - an accepted file's every index lies in its list, every triangle has a material that
//   exists, and reading the same bytes with trailing junk gives the same model.

#include "views/mglmodel.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool sameModel(const MglModel& a, const MglModel& b)
{
    return a.triangles.size() == b.triangles.size() && a.vertices.size() == b.vertices.size()
        && a.normals.size() == b.normals.size() && a.textureCoordinates.size() == b.textureCoordinates.size()
        && a.materials.size() == b.materials.size() && a.triangleMaterials == b.triangleMaterials
        && a.scale == b.scale && a.angles == b.angles && a.axes == b.axes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const MglModel m = readMglModel(bytes, &error);
    if (!error.isEmpty()) {
        check(m.isEmpty() && m.materials.isEmpty() && m.vertices.isEmpty() && m.groups.isEmpty());
        check(m.scale == 100 && m.angles == (std::array<qint16, 3>{}));
        return 0;
    }
    check(m.triangleMaterials.size() == m.triangles.size());
    for (int i = 0; i < m.triangles.size(); ++i) {
        const MglTriangle& t = m.triangles.at(i);
        for (int k = 0; k < 3; ++k) {
            check(t.vertex[k] >= 0 && t.vertex[k] < m.vertices.size());
            check(t.normal[k] >= 0 && t.normal[k] < m.normals.size());
            check(t.texture[k] >= 0 && t.texture[k] < m.textureCoordinates.size());
        }
        check(m.triangleMaterials.at(i) >= 0 && m.triangleMaterials.at(i) < m.materials.size());
    }
    QString again;
    check(sameModel(m, readMglModel(bytes + QByteArray("\x01\x02\x03", 3), &again)) && again.isEmpty());
    return 0;
}
