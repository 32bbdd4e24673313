#pragma once
// The statistics tables the calibration verdict judges by: how far beyond its noise a statistic
// may go by chance. Computed rather than tabled: the regularized incomplete beta function by its
// continued fraction (about twelve digits), and from it the points of Student's t and of three
// times Fisher's F (3, v) where their tails come down to a given probability (by halving, to the
// last digit that changes the tail). They assume what the tables do: normal, independent noise
// whose size the data tell over `freedom` degrees of freedom.

namespace magverdict {

// The regularized incomplete beta function I_x(a, b) (0 below x = 0, 1 above x = 1).
double incompleteBeta(double a, double b, double x);

// Student's t beyond which a value falls with probability `tails` on either side together.
double studentBeyond(int freedom, double tails);

// A statistic of three terms whose noise is told by the fit itself over `freedom` degrees of
// freedom (three times Fisher's F of 3 and `freedom`), beyond which it falls as seldom as a chi-
// square of three beyond `seen`: a short turn tells its noise roughly, and the statistic's tail
// reaches far beyond where the noise is known.
double fisherSeen(double seen, int freedom);

} // namespace magverdict
