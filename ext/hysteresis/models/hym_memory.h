// hym_memory.h -- the Preisach memory: the field extrema that later
// fields have not wiped out, and the segments each new field sweeps.
#ifndef HYM_MEMORY_H
#define HYM_MEMORY_H

#include <cmath>
#include <vector>

struct hym_Segment {
    double from;
    double to;
    double bound;  // rising: lower limit of beta; falling: upper limit of alpha

    bool operator==(const hym_Segment& o) const
    {
        return from == o.from && to == o.to && bound == o.bound;
    }
};

class hym_PreisachMemory {
public:
    // Negative saturation: as though the field had come down from +maxfield.
    explicit hym_PreisachMemory(double maxfield)
        : maxima{maxfield}, minima{-maxfield}, lastH(-maxfield)
    {
    }

    // What a move did to the magnetisation's starting point.
    enum class Start { Continue, FromNegativeSaturation, Unchanged };

    // Moves the memory to H, calling visit(segment) for each segment swept,
    // in order. A rise to +maxfield or beyond is positive saturation: every
    // stored pair goes, the edges stay, and the one segment given is the
    // whole plane, to be integrated from negative saturation; a further
    // such field, once saturated, only takes the running maximum's place.
    // NaN and a repeated field change nothing (Unchanged, no segment).
    template <class Visit>
    Start Advance(double H, Visit&& visit);

    // The same, collecting the segments.
    std::vector<hym_Segment> Advance(double H)
    {
        std::vector<hym_Segment> segments;
        Advance(H, [&segments](const hym_Segment& s) { segments.push_back(s); });
        return segments;
    }

    const std::vector<double>& Maxima() const { return maxima; }
    const std::vector<double>& Minima() const { return minima; }
    double LastH() const { return lastH; }

private:
    std::vector<double> maxima;  // bottom entry +maxfield, never removed
    std::vector<double> minima;  // bottom entry -maxfield, or a lower field fallen to
    double lastH;
};

template <class Visit>
hym_PreisachMemory::Start hym_PreisachMemory::Advance(double H, Visit&& visit)
{
    if (std::isnan(H) || H == lastH) {
        return Start::Unchanged;
    }
    const double maxfield = maxima.front();
    if (H >= maxfield && lastH >= maxfield) {
        // Already saturated: the state is [maxfield, lastH], [-maxfield].
        maxima.back() = H;
        lastH = H;
        return Start::Unchanged;
    }
    if (H >= maxfield) {
        maxima.resize(1);
        minima.assign(1, -maxfield);
        maxima.push_back(H);
        lastH = H;
        visit(hym_Segment{-maxfield, maxfield, -maxfield});
        return Start::FromNegativeSaturation;
    }
    if (H > lastH) {
        double R = lastH;
        // H is below the bottom maximum, so the loop never reaches it.
        while (H >= maxima.back()) {
            visit(hym_Segment{R, maxima.back(), minima.back()});
            R = maxima.back();
            maxima.pop_back();
            if (R > lastH) {
                minima.pop_back();
            }
        }
        visit(hym_Segment{R, H, minima.back()});
        maxima.push_back(H);
    } else if (H < lastH) {
        double R = lastH;
        while (!minima.empty() && H <= minima.back()) {
            visit(hym_Segment{R, minima.back(), maxima.back()});
            R = minima.back();
            minima.pop_back();
            if (R < lastH) {
                maxima.pop_back();
            }
        }
        visit(hym_Segment{R, H, maxima.back()});
        minima.push_back(H);
    }
    lastH = H;
    return Start::Continue;
}

#endif
