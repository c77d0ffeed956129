#pragma once

// The engine values inside predicate and transform objects, for the interface files that
// hand them to drawing states.

#include <Vantrel/QXDisplayListPredicate.h>

#include "displaylist/Predicate.h"
#include "displaylist/Transform.h"

struct QXDisplayListPredicateObject {
    QX::DisplayList::InvertiblePredicate predicate;
};

struct QXDisplayListTransformObject {
    QX::DisplayList::Transform transform;
};
