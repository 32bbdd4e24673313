#pragma once
// Why a calibration result is not offered: the check that refused it, and where in the run it
// looked. The verdict's checks each add a heading variance at the attitudes the type serves (or
// make it unknown); the one that made the error to expect largest at its worst attitude, or that
// first made it unknown, is the one that refused the result (Reasons).

#include <cstdint>
#include <vector>

enum class Refusal : std::uint8_t {
    None,
    TooFewLeft,       // samples no field gives were left out, and too few remain
    Scatter,          // the fit's own noise: too few samples, too little turned (too few attitudes), too noisy;
                      // Zone 3D: a point set up where one was asked for did not settle the zone
    NoShape,          // the samples close no ellipse (ellipsoid), or the result turns the field over
    LastSamples,      // the run's last samples moved after those the fit took
    IronChanged,      // the iron changed during the run
    Wandered,         // the iron or the reported angles wandered slowly during the run
    OffsetDrifted,    // the magnetometers' offset drifted during the run (Zone 3D: from point to point)
    Leaning,          // 2D: the turn leaned, and the iron's coupling of the lean is not told
    TooFewLevel,      // 2D: too few level samples to tell a change of the iron from noise
    TiltsTooClose,    // 2D-2T: the positions' tilts too close to fix the vertical terms
    ModuleError,      // the calibrated module still varies beyond three times the threshold
    PointUnchecked,   // Zone 3D: a position's reference no other checks
    ZoneUndetermined, // Zone 3D: the zone's heading least determined at one attitude
    ReferenceApart,   // Zone 3D: a typed reference the others put apart
};

namespace magverdict {

class Reasons
{
public:
    // What a check added to the heading variance, per served attitude (radians squared; infinite
    // where it made the error unknown), and the run sample it looked at (-1 where none). Its entry.
    std::size_t add(Refusal why, const std::vector<double>& variance, int at = -1);
    // The same at every attitude.
    std::size_t addEverywhere(Refusal why, double variance, std::size_t attitudes, int at = -1);

    // Where a cause is known that the checks `of` see besides their own (a change of the iron
    // located in the run makes its samples scatter and its offset move), the one of them that
    // refuses is named as that cause, at its place.
    void namedAs(const std::vector<Refusal>& of, Refusal why, int at);

    // A check that refused the result where the others would not have (without it the result
    // was offered): it decided, and is named. One that did not decide is set aside: the others
    // refuse without it, and are named.
    void decidedBy(std::size_t entry);
    void setAside(std::size_t entry);

    // The check that made the error largest at the worst attitude of the sums, or that first made
    // it unknown; None where nothing was added.
    Refusal dominant() const;
    int at() const;

private:
    struct Added
    {
        Refusal why;
        std::vector<double> variance;
        int at;
        bool aside = false;
    };
    std::vector<Added> m_added;
    std::ptrdiff_t m_decided = -1;
    const Added* chosen() const;
};

} // namespace magverdict
