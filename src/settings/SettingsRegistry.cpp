/*
 * Keeps one process-wide list of section entries; adding a known group and title again overwrites
 * that entry, so repeated registration makes no duplicates.
 */
#include "settings/SettingsRegistry.h"

void SettingsRegistry::add (Section section)
{
    auto& list = sections();
    for (auto& existing : list)
    {
        if (existing.group == section.group && existing.title == section.title)
        {
            existing = std::move (section);
            return;
        }
    }
    list.push_back (std::move (section));
}

std::vector<SettingsRegistry::Section>& SettingsRegistry::sections()
{
    // Built on first use, so registration works even during static initialisation.
    static std::vector<Section> list;
    return list;
}
