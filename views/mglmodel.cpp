/*
 * Turns the bytes of a model file into an MglModel, or into an empty model with a reason. A
 * bounds-checked cursor walks the sections in their file order, and each count is checked against
 * the bytes left before its list is reserved. Only when everything has been read are the triangle
 * indices checked, since the lists they point into come later in the file. Last, the groups are
 * unrolled into one material index per triangle.
 */
#include "views/mglmodel.h"

#include <QtEndian>

#include <cstring>

namespace {

// Sequential little-endian reads that never pass the end; the first short read sets `failed`.
class Cursor
{
public:
    // Keeps a bare pointer into the array, which must outlive the cursor and stay unchanged.
    explicit Cursor(const QByteArray& bytes) : m_data(bytes.constData()), m_size(bytes.size()) {}

    qsizetype left() const { return m_size - m_pos; }
    bool failed() const { return m_failed; }

    // Checks without consuming, so it serves single fields and whole sections alike. Comparing
    // with left() avoids adding n to the position, which could overflow. A failure is final: later
    // reads return zero and do not move.
    bool need(qsizetype n)
    {
        if (m_failed || n < 0 || n > left())
            m_failed = true;
        return !m_failed;
    }
    quint16 u16()
    {
        if (!need(2))
            return 0;
        const quint16 v = qFromLittleEndian<quint16>(m_data + m_pos);
        m_pos += 2;
        return v;
    }
    qint16 i16() { return qint16(u16()); }
    float f32()
    {
        if (!need(4))
            return 0.0f;
        const quint32 bits = qFromLittleEndian<quint32>(m_data + m_pos);
        m_pos += 4;
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }

private:
    const char* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
    bool m_failed = false;
};

// Returns a fresh model, so the sections read before the fault never reach the caller.
MglModel refuse(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return MglModel{};
}

// File indices are signed, so a stored 0xFFFF arrives as -1 and is refused here.
bool inRange(qint16 index, qsizetype size)
{
    return index >= 0 && index < size;
}

} // namespace

MglModel readMglModel(const QByteArray& bytes, QString* error)
{
    // Cleared at once, so that a message from an earlier call does not outlive a successful read.
    if (error)
        error->clear();
    MglModel m;
    Cursor in(bytes);
    const QString truncated = QStringLiteral("the file ends before its last field");

    m.scale = in.i16();
    for (qint16& a : m.angles)
        a = in.i16();
    // Each component occupies two bytes, of which the low one is kept as a signed value: 0xFFFF
    // becomes -1.
    for (auto& axis : m.axes)
        for (qint8& c : axis)
            c = qint8(in.u16() & 0xFF);

    const quint16 materialCount = in.u16();
    if (in.failed())
        return refuse(error, truncated);
    // A material takes 58 bytes: twelve colour floats, alpha and shininess make 56, and the 16-bit
    // reserved field adds 2. Since the block is checked as a whole, the reads in the loop cannot
    // fail.
    if (!in.need(qsizetype(materialCount) * 58))
        return refuse(error, QStringLiteral("%1 materials do not fit in the file").arg(materialCount));
    m.materials.reserve(materialCount);
    for (int i = 0; i < materialCount; ++i) {
        MglMaterial mat;
        for (auto* colour : {&mat.ambient, &mat.diffuse, &mat.specular, &mat.emission})
            for (int k = 0; k < 3; ++k)
                (*colour)[k] = in.f32();
        const float alpha = in.f32();
        for (auto* colour : {&mat.ambient, &mat.diffuse, &mat.specular, &mat.emission})
            (*colour)[3] = alpha;
        mat.shininess = in.f32();
        mat.reserved = in.u16();
        m.materials.append(mat);
    }

    const quint16 triangleCount = in.u16();
    // Nine 16-bit indices make 18 bytes. If the count itself was cut off it reads as 0, but need
    // still fails because the cursor remembers the short read.
    if (!in.need(qsizetype(triangleCount) * 18))
        return refuse(error, QStringLiteral("%1 triangles do not fit in the file").arg(triangleCount));
    m.triangles.reserve(triangleCount);
    for (int i = 0; i < triangleCount; ++i) {
        MglTriangle t;
        for (auto* list : {&t.vertex, &t.normal, &t.texture})
            for (qint16& index : *list)
                index = in.i16();
        m.triangles.append(t);
    }

    // Returns an empty string on success, otherwise the reason. The braces around the three reads
    // guarantee left-to-right evaluation, which keeps x, y and z in file order.
    const auto readTriples = [&](QList<std::array<float, 3>>& list, const char* what) {
        const quint16 count = in.u16();
        if (!in.need(qsizetype(count) * 12))
            return QStringLiteral("%1 %2 do not fit in the file").arg(count).arg(QLatin1String(what));
        list.reserve(count);
        for (int i = 0; i < count; ++i)
            list.append({in.f32(), in.f32(), in.f32()});
        return QString();
    };
    QString reason = readTriples(m.vertices, "vertices");
    if (reason.isEmpty())
        reason = readTriples(m.normals, "normals");
    if (!reason.isEmpty())
        return refuse(error, reason);

    const quint16 textureCount = in.u16();
    if (!in.need(qsizetype(textureCount) * 8))
        return refuse(error, QStringLiteral("%1 texture coordinates do not fit in the file").arg(textureCount));
    m.textureCoordinates.reserve(textureCount);
    for (int i = 0; i < textureCount; ++i)
        m.textureCoordinates.append({in.f32(), in.f32()});

    const quint16 groupCount = in.u16();
    if (!in.need(qsizetype(groupCount) * 4))
        return refuse(error, QStringLiteral("%1 material groups do not fit in the file").arg(groupCount));
    m.groups.reserve(groupCount);
    for (int i = 0; i < groupCount; ++i) {
        MglGroup g;
        g.material = in.i16();
        g.count = in.i16();
        m.groups.append(g);
    }

    // No block check precedes these reads, so the failed() test after them catches a file cut
    // short here.
    for (float& t : m.translation)
        t = in.f32();
    if (in.failed())
        return refuse(error, truncated);

    for (int i = 0; i < m.triangles.size(); ++i) {
        const MglTriangle& t = m.triangles.at(i);
        for (int k = 0; k < 3; ++k) {
            if (!inRange(t.vertex[k], m.vertices.size()))
                return refuse(error, QStringLiteral("triangle %1 names vertex %2 of %3").arg(i).arg(t.vertex[k]).arg(m.vertices.size()));
            if (!inRange(t.normal[k], m.normals.size()))
                return refuse(error, QStringLiteral("triangle %1 names normal %2 of %3").arg(i).arg(t.normal[k]).arg(m.normals.size()));
            if (!inRange(t.texture[k], m.textureCoordinates.size()))
                return refuse(error, QStringLiteral("triangle %1 names texture coordinate %2 of %3")
                                         .arg(i).arg(t.texture[k]).arg(m.textureCoordinates.size()));
        }
    }

    // The groups colour the triangles in file order; a group of no triangles colours none.
    m.triangleMaterials.reserve(m.triangles.size());
    // With five triangles, a group of 3 in material 2 followed by a group of 4 in material 0 gives
    // 2, 2, 2, 0, 0. The surplus is dropped, and groups after the last coloured triangle are not
    // examined.
    for (int g = 0; g < m.groups.size() && m.triangleMaterials.size() < m.triangles.size(); ++g) {
        const MglGroup& group = m.groups.at(g);
        if (group.count < 0)
            return refuse(error, QStringLiteral("group %1 has %2 triangles").arg(g).arg(group.count));
        // Skipped before the material check, so an empty group may carry any material index.
        if (group.count == 0)
            continue;
        if (!inRange(group.material, m.materials.size()))
            return refuse(error, QStringLiteral("group %1 names material %2 of %3").arg(g).arg(group.material).arg(m.materials.size()));
        for (int k = 0; k < group.count && m.triangleMaterials.size() < m.triangles.size(); ++k)
            m.triangleMaterials.append(group.material);
    }
    // Past this point triangleMaterials is exactly as long as triangles and holds only valid
    // material indices.
    if (m.triangleMaterials.size() < m.triangles.size())
        return refuse(error, QStringLiteral("the groups colour %1 of %2 triangles").arg(m.triangleMaterials.size()).arg(m.triangles.size()));

    return m;
}

QRect squareViewport(int w, int h)
{
    // A negative width or height gives side 0 instead of a negative square. A 640 x 480 view gives
    // side 480 at (80, 0).
    const int side = qMax(0, qMin(w, h));
    return QRect((w - side) / 2, (h - side) / 2, side, side);
}
