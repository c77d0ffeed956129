/*
 * Joins strings with a different separator in the last gap; two elements have just that gap,
 * giving "a or b".
 */
#include "DKFoundation/BuildingBlocks.h"

namespace dk {

std::string joined(const std::vector<std::string>& elements, std::string_view separator,
                   std::string_view lastSeparator) {
    std::string result;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) result.append(i + 1 == elements.size() ? lastSeparator : separator);
        result.append(elements[i]);
    }
    return result;
}

} // namespace dk
