/*
 * Turns a set of languages into a menu that picks the localization to render with. entries() sorts
 * the choices into groups, lines() flattens the groups into labels and dividers, and menuItems()
 * gives each label a check mark and an action. That action ends in choose(), which writes the pick
 * back through renderingConfiguration.
 */
#include <FacetryKit/LocalizationMenu.h>

#include <algorithm>

namespace facetry {

std::vector<std::vector<Localization>> LocalizationMenu::entries(const IconComposition::LanguageIDSet& languages) {
    struct Named {
        std::string name;
        Localization::LanguageID id;
    };
    std::vector<Named> named;
    for (const auto& language : languages) named.push_back({language.displayName(), language});
    // UTF-8 compares byte by byte in code-point order; no collation of the user's locale.
    std::sort(named.begin(), named.end(), [](const Named& a, const Named& b) {
        // Languages may share a display name; the locale ID then settles their order.
        return a.name != b.name ? a.name < b.name : a.id.localeID < b.id.localeID;
    });
    std::vector<Localization> languageEntries;
    for (const auto& language : named) languageEntries.push_back(Localization::language(language.id));
    return {{Localization::base()},
            {Localization::leftToRight(), Localization::rightToLeft()},
            std::move(languageEntries)};
}

std::vector<LocalizationMenu::Line> LocalizationMenu::lines(bool internalFeatures) const {
    std::vector<Line> lines;
    if (!internalFeatures) return lines;
    for (const auto& group : entries(languages)) {
        for (const auto& entry : group) lines.push_back({entry, entry.displayName()});
        // A line without an entry is a divider. One follows the last group too, even when there
        // are no languages.
        lines.push_back({});
    }
    return lines;
}

std::vector<MenuItemElement> LocalizationMenu::menuItems(bool internalFeatures) const {
    std::vector<MenuItemElement> items;
    const Localization current = selection();
    for (const auto& line : lines(internalFeatures)) {
        if (line.isDivider()) {
            items.push_back(MenuItemElement::divider());
            continue;
        }
        const Localization entry = *line.entry;
        // The action can outlive this object, so it holds its own copy of the menu.
        const LocalizationMenu menu = *this;
        MenuItemElement item = MenuItemElement::item(
            line.label, "", [menu, entry] { menu.choose(entry); }, true);
        item.checked = current == entry;
        items.push_back(std::move(item));
    }
    return items;
}

void LocalizationMenu::choose(const Localization& localization) const {
    // The whole configuration is read and written back, so its other settings survive the change.
    RenderingConfiguration configuration = renderingConfiguration.value();
    configuration.localization = localization;
    renderingConfiguration.setValue(std::move(configuration));
}

} // namespace facetry
