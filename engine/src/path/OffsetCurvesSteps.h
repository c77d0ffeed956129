// The class template of the cubic offset fitting (path/OffsetCurves.h), written once and
// built twice: in namespace GX as it stands, and in GX::wide for processors with 256-bit
// vectors. It includes nothing and has no include guard; what it uses is included before.

template <typename Owner, bool two_sided>
class OffsetCurves {
public:
    explicit OffsetCurves(Owner& owner) : owner_(owner) {}

    // Ends with the outline at the offset end point of the segment.
    void add(const Cubic& C) {
        const double k1 = cross(C.p1 - C.p0, C.p2 - C.p1);
        const double k2 = cross(C.p2 - C.p1, C.p3 - C.p2);
        if (k1 * k2 > 0) {
            fold_test(C);
            return;
        }
        const auto [t1, t2] = C.inflection_points_classic();
        if (t1 == -1 && t2 == -1) {
            fold_test(C);
            return;
        }
        const auto [first, second] = C.split(t1);
        fold_test(first);
        if (t2 == -1) {
            fold_test(second);
        } else {
            const auto [a, b] = second.split((t2 - t1) / (1 - t1));
            fold_test(a);
            fold_test(b);
        }
    }

    // Where a fitted cubic is tested against the true offset, the likeliest misfit first.
    static constexpr double samples[5] = {0.5, 0.3, 0.7, 0.1, 0.9};
    // A curve is halved at most this many times to fit: at most 16 cubics per side, the
    // last level accepted untested.
    static constexpr int fit_depth = 4;

private:
    static bool same(const Cubic& a, const Cubic& b) {
        const double x[8] = {a.p0.x, a.p0.y, a.p1.x, a.p1.y, a.p2.x, a.p2.y, a.p3.x, a.p3.y};
        const double y[8] = {b.p0.x, b.p0.y, b.p1.x, b.p1.y, b.p2.x, b.p2.y, b.p3.x, b.p3.y};
        for (int i = 0; i < 8; ++i) {
            if (!(x[i] == y[i] || (std::isnan(x[i]) && std::isnan(y[i])))) return false;
        }
        return true;
    }

    static bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }
    static bool finite(Vector v) { return std::isfinite(v.x) && std::isfinite(v.y); }

    void fold_test(const Cubic& C) {
        const Vector a = C.p1 - C.p0, b = C.p2 - C.p1, c = C.p3 - C.p2;
        if (dot(a, b) < 0 || dot(b, c) < 0) {
            if (a.squared_length() <= degenerate_squared_length && b.squared_length() <= degenerate_squared_length &&
                c.squared_length() <= degenerate_squared_length) {
                if constexpr (two_sided) {
                    owner_.push_opposite_element(OppositeKind::line, C.p0 - owner_.offset_normal(C, 0));
                    owner_.emit_lineto(C.p3 + owner_.offset_normal(C, 1));
                    owner_.set_latest_opposite_point(C.p3 - owner_.offset_normal(C, 1));
                } else {
                    owner_.emit_lineto(C.p3 + owner_.offset_normal(C, 1));
                }
                return;
            }
            const auto [first, second] = C.split(0.5);
            if (same(first, C)) return;
            fold_test(first);
            if (!same(second, C)) fold_test(second);
            return;
        }
        Node root(C);
        evaluate(root, 0);
        evaluate(root, 6);
        fit(root, fit_depth, true, two_sided);
    }

    // The base curve's points, derivatives and offsets at the parameters both sides are
    // built and tested at, computed once and shared by the two sides (the right side is
    // the same curve run backwards, whose offset is the negated left one). The ends are
    // known from the start and the middle builds the candidates; the four other samples
    // are computed with the middle whenever the candidates are to be tested.
    static constexpr double parameters[7] = {0, 0.1, 0.3, 0.5, 0.7, 0.9, 1};
    struct Node {
        Cubic C;
        Point base[7];
        Vector derivative[7];
        Vector offset[7];
        explicit Node(const Cubic& cubic) : C(cubic) {}
    };

    [[gnu::always_inline]] void evaluate(Node& n, int k) {
        const double t = parameters[k];
        n.base[k] = k == 0 ? n.C.p0 : k == 6 ? n.C.p3 : n.C.evaluate(t);
        n.derivative[k] = n.C.derivative(t);
        n.offset[k] = owner_.offset_of(n.derivative[k]);
    }

    // The four samples inside the curve, in vector lanes where the owner offsets four
    // directions at once: the very operations of evaluate on each lane.
    [[gnu::always_inline]] void evaluate_samples(Node& n) {
        if constexpr (requires(const Owner& o, const lanes::Doubles4& v, lanes::Doubles4& w) {
                          o.offsets_of4(v, v, w, w);
                      }) {
            using lanes::Doubles4;
            static constexpr int lane_index[4] = {1, 2, 4, 5};
            const Doubles4 t = {parameters[1], parameters[2], parameters[4], parameters[5]};
            const Cubic& C = n.C;
            const Doubles4 x = C.p0.x + t * (C.c.x + t * (C.b.x + t * C.a.x));
            const Doubles4 y = C.p0.y + t * (C.c.y + t * (C.b.y + t * C.a.y));
            const Doubles4 two_t = 2 * t, three_t_t = 3 * t * t;
            const Doubles4 dx = C.c.x + two_t * C.b.x + three_t_t * C.a.x;
            const Doubles4 dy = C.c.y + two_t * C.b.y + three_t_t * C.a.y;
            Doubles4 ox, oy;
            owner_.offsets_of4(dx, dy, ox, oy);
            for (int i = 0; i < 4; ++i) {
                const int k = lane_index[i];
                n.base[k] = {x[i], y[i]};
                n.derivative[k] = {dx[i], dy[i]};
                n.offset[k] = {ox[i], oy[i]};
            }
        } else {
            for (const int k : {1, 2, 4, 5}) evaluate(n, k);
        }
    }

    // A half of the node's curve, with the offsets the halves share with it: those depend
    // only on the direction of the curve there, which halving keeps.
    static Node half(const Node& n, const Cubic& piece, bool first) {
        Node h(piece);
        const int from = first ? 0 : 3, to = first ? 3 : 6;
        h.base[0] = piece.p0;
        h.derivative[0] = piece.derivative(0);
        h.offset[0] = n.offset[from];
        h.base[6] = piece.p3;
        h.derivative[6] = piece.derivative(1);
        h.offset[6] = n.offset[to];
        return h;
    }

    // Fits the left side (sent on) and, when asked, the right side (recorded) of the
    // node's curve, halving the curve for the sides that do not fit yet. The node's ends
    // are known.
    void fit(Node& n, int depth, bool left, bool right) {
        const Cubic& C = n.C;
        if ((C.p3 - C.p0).squared_length() <= degenerate_squared_length) {
            if (left) owner_.emit_lineto(C.p3 + n.offset[6]);
            if constexpr (two_sided) {
                if (right) {
                    owner_.push_opposite_element(OppositeKind::line, C.p0 - n.offset[0]);
                    owner_.set_latest_opposite_point(C.p3 - n.offset[6]);
                }
            }
            return;
        }
        evaluate(n, 3);
        --depth;
        // Evaluated before the candidates are built, so that the two overlap.
        if (depth >= 0) evaluate_samples(n);
        // Only the sides still to fit need a candidate: after a halving it is often one.
        const Candidate on_left = left ? candidate<+1>(n) : Candidate{};
        const Candidate on_right = two_sided && right ? candidate<-1>(n) : on_left;
        bool left_fits = left, right_fits = two_sided && right;
        if (depth >= 0) test(n, on_left, on_right, left_fits, right_fits);
        if (left_fits) owner_.emit_cubeto(on_left.K.p1, on_left.K.p2, on_left.K.p3);
        if constexpr (two_sided) {
            if (right_fits) {
                owner_.push_opposite_element(OppositeKind::curve, on_right.K.p1);
                owner_.push_opposite_element(OppositeKind::curve, on_right.K.p2);
                owner_.push_opposite_element(OppositeKind::curve, on_right.K.p3);
                owner_.set_latest_opposite_point(on_right.K.p0);
            }
        }
        const bool left_done = !left || left_fits, right_done = !two_sided || !right || right_fits;
        if (left_done && right_done) return;
        const auto [first, second] = C.split(0.5);
        Node a = half(n, first, true);
        fit(a, depth, !left_done, !right_done);
        Node b = half(n, second, false);
        fit(b, depth, !left_done, !right_done);
    }

    // The cubic fitted to one side of the node (side -1 runs the curve backwards, from the
    // end of the right side to its start), and whether it can be measured at all.
    struct Candidate {
        Cubic K{{}, {}, {}, {}};
        bool measurable = false;
    };

    template <int side>
    Candidate candidate(const Node& n) const {
        const Point P0 = side_point<side>(n, 0), P3 = side_point<side>(n, 6), Pm = side_point<side>(n, 3);
        const Vector T0 = side_tangent<side>(n, 0), T3 = side_tangent<side>(n, 6), Tm = side_tangent<side>(n, 3);
        const Point M = Pm + ((Pm - P0) + (Pm - P3)) * (1.0 / 6);
        const Point Q1 = intersection({P0, T0}, {M, Tm}).value_or(M);
        const Point Q2 = intersection({P3, T3}, {M, Tm}).value_or(M);
        const Cubic K(P0, Q1, Q2, P3);
        // A fit that cannot be measured is taken as it is.
        return {K, finite(K.p1) && finite(K.p2) && finite(K.a) && finite(K.b) && finite(K.c)};
    }

    // The right side runs the curve backwards: parameter s there is 1 - s here.
    template <int side>
    static Point side_point(const Node& n, int k) {
        const int i = side > 0 ? k : 6 - k;
        return side > 0 ? n.base[i] + n.offset[i] : n.base[i] - n.offset[i];
    }
    template <int side>
    static Vector side_tangent(const Node& n, int k) {
        const int i = side > 0 ? k : 6 - k;
        return side > 0 ? n.derivative[i] : Vector{} - n.derivative[i];
    }

    // Tests the candidates of the sides still marked as fitting against the true offset at
    // every sample, clearing the marks of those that miss one. The middle sample almost
    // always passes, so the other samples are evaluated at once and every sample of both
    // sides is screened in one go, for their searches to overlap; a miss the screens settle
    // fails its side at once, and only the searches they leave open run on, in sample
    // order, up to a side's first miss. The answers are those of testing sample by sample.
    void test(const Node& n, const Candidate& on_left, const Candidate& on_right, bool& left_fits, bool& right_fits) {
        Screens left, right;
        const bool screen_left = left_fits && on_left.measurable;
        const bool screen_right = two_sided && right_fits && on_right.measurable;
        if (screen_left) left = screens<+1>(n, on_left.K);
        if (screen_right) right = screens<-1>(n, on_right.K);
        if (screen_left) left_fits = left.pass(on_left.K);
        if (screen_right) right_fits = right.pass(on_right.K);
    }

    // A side's samples in test order, with their screened searches: the first alone, the
    // other four in lanes.
    struct Screens {
        Point P[5];
        unsigned finite_rest; // which of the other four samples are finite, as lane bits
        Cubic::NearnessScreen first;
        Cubic::NearnessScreens4 rest;
        // Whether every finite sample is near (one that is not finite counts as passing).
        // Any settled miss answers at once; the open searches run on in sample order.
        bool pass(const Cubic& K) const {
            const bool first_counts = finite(P[0]);
            if (first_counts && first.settled && !first.near) return false;
            if (finite_rest & rest.settled & ~rest.near) return false;
            if (first_counts && !first.settled && !K.finish_near(P[0], first)) return false;
            for (unsigned open = finite_rest & ~rest.settled & 15; open; open &= open - 1) {
                const int i = __builtin_ctz(open);
                if (!K.finish_near(P[i + 1], rest.lane(i))) return false;
            }
            return true;
        }
    };

    template <int side>
    Screens screens(const Node& n, const Cubic& K) const {
        static constexpr int sample_index[5] = {3, 2, 4, 1, 5};
        Screens s;
        s.finite_rest = 0;
        for (int j = 0; j < 5; ++j) s.P[j] = side_point<side>(n, sample_index[j]);
        for (int j = 1; j < 5; ++j) s.finite_rest |= unsigned(finite(s.P[j])) << (j - 1);
        const double tolerance = owner_.tolerance();
        s.first = K.screen_near(s.P[0], samples[0], tolerance);
        K.screen_near4(s.P + 1, samples + 1, tolerance, s.rest);
        return s;
    }

    Owner& owner_;
};
