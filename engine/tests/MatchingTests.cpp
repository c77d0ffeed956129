// Matching two item lists into an interpolation plan: the list difference against a plain
// dynamic-programming LCS, the pairing methods, the size and depth limits, and what
// unpaired elements become.

#include "InterpolationTestSupport.h"
#include "animation/Transition.h"
#include "displaylist/interpolation/ListDiff.h"
#include "displaylist/interpolation/Matching.h"

#include <gtest/gtest.h>

#include <cstring>

#include <random>

using namespace QX::DisplayList;
using qxtest::ItemList;
using Op = QX::DisplayList::Interpolator::Op;
using Method = QX::Transition::Method;

namespace {

uint32_t dp_lcs(const std::vector<int>& a, const std::vector<int>& b) {
    std::vector<std::vector<uint32_t>> t(a.size() + 1, std::vector<uint32_t>(b.size() + 1, 0));
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j)
            t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    return t[a.size()][b.size()];
}

struct MatchRecorder final : QX::DiffSink {
    std::vector<std::pair<uint32_t, uint32_t>> matches;
    uint32_t deletions = 0, insertions = 0;
    void matched(uint32_t a, uint32_t b) override { matches.push_back({a, b}); }
    void deleted(uint32_t) override { ++deletions; }
    void inserted(uint32_t) override { ++insertions; }
};

// A plan over two lists under one transition for the whole interpolation.
struct Plan {
    QX::Transition transition;
    Interpolator::Contents contents;
    Interpolator::Layer layer{&contents};

    explicit Plan(Method method) {
        transition.method = method;
        transition.add_default_effect();
        contents.transition = &transition;
    }
    Plan& match(const ItemList& from, const ItemList& to) {
        make_interpolator(layer, from.head(), to.head());
        return *this;
    }
    // "type from-item to-item" per operation, in plan order.
    std::vector<std::string> ops() const {
        std::vector<std::string> out;
        for (const Op& op : layer.ops) {
            char text[64];
            std::snprintf(text, sizeof text, "%u %u %u", unsigned(op.type()), op.from.first, op.to.first);
            out.push_back(text);
        }
        return out;
    }
};

} // namespace

TEST(Matching, DifferenceMatchesAsManyPairsAsTheQuadraticLCS) {
    std::mt19937 random(45);
    struct Case {
        uint32_t n, m, alphabet;
    } cases[] = {{0, 7, 3}, {12, 12, 2}, {40, 25, 4}, {200, 180, 8}, {300, 300, 3}, {64, 1, 5}};
    for (const Case& c : cases) {
        for (int round = 0; round < 20; ++round) {
            std::vector<int> a(c.n), b(c.m);
            for (int& v : a) v = int(random() % c.alphabet);
            for (int& v : b) v = int(random() % c.alphabet);
            MatchRecorder sink;
            bool inside = false;
            ASSERT_TRUE(QX::lcs_diff(
                c.n, c.m, UINT32_MAX, [&](uint32_t i, uint32_t j) { return a[i] == b[j]; }, sink, inside));
            const uint32_t expected = dp_lcs(a, b);
            ASSERT_EQ(sink.matches.size(), expected) << c.n << "x" << c.m;
            EXPECT_EQ(sink.deletions, c.n - expected);
            EXPECT_EQ(sink.insertions, c.m - expected);
            for (size_t k = 0; k < sink.matches.size(); ++k) {
                EXPECT_EQ(a[sink.matches[k].first], b[sink.matches[k].second]);
                if (k) EXPECT_LT(sink.matches[k - 1], sink.matches[k]);
            }
        }
    }
}

TEST(Matching, DifferenceFailsPastItsEditLimit) {
    const std::vector<int> a{1, 2, 3, 4}, b{1, 9, 9, 4};
    auto equal = [&](uint32_t i, uint32_t j) { return a[i] == b[j]; };
    MatchRecorder within, past;
    bool inside = false;
    EXPECT_TRUE(QX::lcs_diff(4, 4, 4, equal, within, inside));
    EXPECT_EQ(within.matches.size(), 2u);
    EXPECT_FALSE(QX::lcs_diff(4, 4, 3, equal, past, inside));
    EXPECT_TRUE(past.matches.empty());
}

TEST(Matching, MethodsPairTheirWay) {
    struct Case {
        Method method;
        const char *from, *to;
        std::vector<std::string> ops; // "type from to"
    } cases[] = {
        // B and X do not blend: A and C blend, B leaves, X arrives.
        {Method::forwards, "abc", "AXC", {"2 0 0", "1 0 1", "0 1 0", "2 2 2"}},
        {Method::backwards, "ab", "XAB", {"1 0 0", "2 0 1", "2 1 2"}},
        // Nothing pairs, so the two runs replace each other as one cross-fade.
        {Method::binary, "ab", "ABC", {"9 0 0"}},
        // Crossed pairs: the second pass pairs what the first could not.
        {Method::diff, "ab", "BA", {"2 1 0", "2 0 1"}},
        {Method::prefix, "abxc", "ABC", {"2 0 0", "2 1 1", "1 0 2", "0 2 0", "0 3 0"}},
        {Method::suffix, "axbc", "ABC", {"1 0 0", "0 0 0", "0 1 0", "2 2 1", "2 3 2"}},
        {Method::prefix_suffix, "axbc", "ABC", {"2 0 0", "0 1 0", "2 2 1", "2 3 2"}},
    };
    for (const Case& c : cases) {
        Plan plan(c.method);
        ItemList from(c.from), to(c.to);
        plan.match(from, to);
        EXPECT_TRUE(plan.layer.valid) << c.from << " -> " << c.to;
        EXPECT_EQ(plan.ops(), c.ops) << int(c.method) << ": " << c.from << " -> " << c.to;
    }
}

// More change than the transition allows: nothing blends, and the lists replace each other
// as a whole, every element leaving and arriving with the rest.
TEST(Matching, OverTheChangeBudgetTheListsReplaceEachOther) {
    struct Case {
        Method method;
        uint32_t max_changes;
        const char *from, *to;
    };
    const Case cases[] = {
        // Two changes on each side exceed the one allowed.
        {Method::forwards, 1, "abcd", "AXYD"},
        // The first pass pairs a with A within its budget, but what is left (x, z against
        // y, w) is more than two: a and A must not vanish from the replacement.
        {Method::diff, 2, "axz", "ywA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        Plan plan(c.method);
        plan.transition.max_changes = c.max_changes;
        ItemList from(c.from), to(c.to);
        plan.match(from, to);
        ASSERT_EQ(plan.ops(), std::vector<std::string>{"9 0 0"});
        EXPECT_EQ(plan.layer.ops[0].from.second, std::strlen(c.from));
        EXPECT_EQ(plan.layer.ops[0].to.second, std::strlen(c.to));
    }
}

TEST(Matching, DisableMixItemLeavesEvenWhenItCouldBlend) {
    Plan plan(Method::forwards);
    ItemList from("ab"), to("AB");
    from.items[0]->flags |= QX::DisplayList::Item::disable_mix;
    plan.match(from, to);
    // The flag groups the lists: a's group loses a, B's group blends b.
    ASSERT_TRUE(plan.layer.valid);
    bool removed = false;
    for (const Op& op : plan.layer.ops) {
        if (op.from.first == 0) {
            EXPECT_EQ(op.type(), Op::remove);
            removed = true;
        }
    }
    EXPECT_TRUE(removed);
}

TEST(Matching, PlainReplacementBecomesOneCrossFade) {
    Plan plan(Method::forwards);
    ItemList from("xy"), to("PQR");
    plan.match(from, to);
    ASSERT_EQ(plan.layer.ops.size(), 1u);
    const Op& op = plan.layer.ops[0];
    EXPECT_EQ(op.type(), Op::cross_fade);
    EXPECT_EQ(op.from, std::make_pair(0u, 2u));
    EXPECT_EQ(op.to, std::make_pair(0u, 3u));
    EXPECT_EQ(op.count(), 0u);
}

TEST(Matching, ElementLimitAtAndPastTheEdge) {
    for (uint32_t n : {max_match_elements, max_match_elements + 1}) {
        Plan plan(Method::forwards);
        ItemList from(std::string(n, 'a')), to("A");
        plan.match(from, to);
        EXPECT_TRUE(plan.layer.valid) << n;
        EXPECT_EQ(plan.layer.ops.empty(), n > max_match_elements) << n;
    }
}

TEST(Matching, AtomsCountTowardTheElementLimit) {
    for (uint32_t atoms : {max_match_elements, max_match_elements + 1}) {
        Plan plan(Method::forwards);
        ItemList from("a"), to("A");
        from.items[0]->atoms = atoms;
        to.items[0]->atoms = 2;
        plan.match(from, to);
        EXPECT_TRUE(plan.layer.valid) << atoms;
        if (atoms > max_match_elements) {
            EXPECT_TRUE(plan.layer.ops.empty());
            continue;
        }
        // Atom pairs and the removals of one item merge into one operation each.
        ASSERT_EQ(plan.layer.ops.size(), 2u);
        EXPECT_EQ(plan.layer.ops[0].type(), Op::blend);
        EXPECT_EQ(plan.layer.ops[0].count(), 2u);
        EXPECT_EQ(plan.layer.ops[1].type(), Op::remove);
        EXPECT_EQ(plan.layer.ops[1].count(), atoms - 2);
    }
}

TEST(Matching, CellLimitAtAndPastTheEdge) {
    // One identity group: 4096 old by 2048 new elements is exactly the largest matrix.
    for (uint32_t m : {2048u, 2049u}) {
        Plan plan(Method::forwards);
        ItemList from(std::string(4096, 'a')), to(std::string(m, 'A'));
        for (auto* list : {&from, &to})
            for (auto& item : list->items) item->identifier = 7;
        plan.match(from, to);
        EXPECT_TRUE(plan.layer.valid) << m;
        EXPECT_EQ(plan.layer.ops.empty(), m == 2049u) << m;
    }
}

TEST(Matching, NestingDepthAtAndPastTheEdge) {
    for (uint64_t depth : {max_match_depth - 1, max_match_depth}) {
        Plan plan(Method::forwards);
        plan.contents.depth = depth;
        ItemList from("a"), to("A");
        plan.match(from, to);
        EXPECT_EQ(plan.layer.valid, depth < max_match_depth) << depth;
        EXPECT_EQ(plan.contents.depth, depth);
    }
}

TEST(Matching, OptimisedRecordingsCannotBeMatched) {
    Plan plan(Method::forwards);
    QX::DisplayList::Contents optimised(1), plain(2);
    optimised.unoptimized = false;
    for (auto* contents : {&optimised, &plain})
        contents->root.append_item(contents->heap.emplace<qxtest::LabelItem>('a', QX::Rect(0, 0, 1, 1)));
    make_interpolator(plan.layer, &plain, &plain);
    EXPECT_TRUE(plan.layer.valid);
    make_interpolator(plan.layer, &optimised, &plain);
    EXPECT_FALSE(plan.layer.valid);
}

TEST(Matching, RemovalOnlyGroupJoinsTheNextOldItemsGroup) {
    Plan plan(Method::forwards);
    ItemList from("ab"), to("B");
    from.items[0]->identifier = 1; // a group of its own with nothing new
    from.items[1]->identifier = 2;
    to.items[0]->identifier = 2;
    plan.match(from, to);
    // The old item a sorts first within the shared group.
    ASSERT_EQ(plan.ops(), (std::vector<std::string>{"0 0 0", "2 1 0"}));
    EXPECT_EQ(plan.layer.ops[0].group(), plan.layer.ops[1].group());
}

TEST(Matching, SequencedInsertionsStaggerLeftToRight) {
    Plan plan(Method::forwards);
    plan.transition.effects.clear();
    QX::Transition::Effect sequence;
    sequence.set_type(11); // sequence-left
    sequence.set_events(QX::Transition::insertion);
    sequence.set_begin_time(0.2f);
    sequence.set_duration(1);
    plan.transition.add_effect(sequence, {});
    ItemList from(""), to("");
    auto& word = to.add('w', QX::Rect(0, 0, 30, 10));
    word.atoms = 3;
    plan.match(from, to);
    ASSERT_EQ(plan.layer.ops.size(), 3u);
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(plan.layer.ops[k].to.second, k);
        EXPECT_NEAR(plan.layer.ops[k].begin, 0.2f * float(k), 1e-3f);
    }
}

TEST(Matching, AnchoredInsertionTakesItsBlendedNeighboursRects) {
    Plan plan(Method::forwards);
    plan.transition.effects.clear();
    QX::Transition::Effect anchor;
    anchor.set_type(7); // anchor-left
    anchor.set_events(QX::Transition::insertion);
    plan.transition.add_effect(anchor, {});
    ItemList from("a"), to("A");
    to.items[0]->box = QX::Rect(5, 0, 10, 10);
    to.add('x', QX::Rect(20, 0, 10, 10));
    plan.match(from, to);
    ASSERT_EQ(plan.layer.ops.size(), 2u);
    const Op& insertion = plan.layer.ops[1];
    EXPECT_EQ(insertion.type(), Op::insert);
    EXPECT_EQ(plan.layer.rects[insertion.rects.first], QX::Rect(0, 0, 10, 10));
    EXPECT_EQ(plan.layer.rects[insertion.rects.second], QX::Rect(5, 0, 10, 10));
}
