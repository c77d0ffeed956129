// Every staged framework exports its interface and nothing else: each exported name
// lives in one of our namespaces or carries one of our prefixes, so no helper of ours
// can clash with another library's global function in a process that loads both.

#include "DynamicSymbols.h"

#include <DKFoundation/DKFileManager.h>

#include <algorithm>
#include <gtest/gtest.h>

using dynamic_symbols::Owner;

namespace {

const std::string frameworksDir = std::string(FACETRY_STAGE_DIR) + "/lib/facetry";

} // namespace

TEST(ExportedSymbols, NamesAreOursOrTheRuntimes) {
    struct Case {
        const char* symbol;
        Owner owner;
    };
    const Case cases[] = {
        // Namespaces, prefixed classes, their special members and C functions.
        {"_ZN2dk6Bundle4openERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE", Owner::suite},
        {"_ZNK7DKError20localizedDescriptionB5cxx11Ev", Owner::suite},
        {"_ZNKR7facetry4Item4nameEv", Owner::suite},
        {"_ZTV7DKError", Owner::suite},
        {"_ZTIN7facetry15IconCompositionE", Owner::suite},
        {"_ZTSPK6GXPath", Owner::suite},
        {"_ZTIPFN7facetry8IconFillERKNS_18SpecializationSlotERKS0_E", Owner::suite},
        {"_ZTIFvvE", Owner::foreign},
        {"_ZThn16_N2dk8Observer3runEv", Owner::suite},
        {"_ZTv0_n24_N7facetry11ToolCommandD1Ev", Owner::suite},
        {"_ZTch0_h8_N3lmf4Icon5cloneEv", Owner::suite},
        {"_ZTv0_n24_NSt9basic_iosIcSt11char_traitsIcEED1Ev", Owner::runtime},
        {"_ZGVN2dk11UndoManager22checkpointNotificationB5cxx11E", Owner::suite},
        {"_ZZN3lmf6render4tileEvE5cache", Owner::suite},
        {"_ZN7gxpixel15allowEightLanesEb", Owner::suite},
        {"_Z7DKFatalSt17basic_string_viewIcSt11char_traitsIcEES2_j", Owner::suite},
        {"_ZeqRK6GXRectS1_", Owner::suite},
        {"_ZlsRSoRKN2QX5PointE", Owner::suite},
        {"DKRetain", Owner::suite},
        {"kDKBooleanTrue", Owner::suite},
        {"__QXPathElementArgumentCount", Owner::suite},
        {"SCXNodeGetName", Owner::suite},
        {"LMFRender@@VERS_1", Owner::suite},
        // The standard library's instantiations and the linker's markers.
        {"_ZNSt6vectorIiSaIiEE17_M_realloc_insertIJRKiEEEvN9__gnu_cxx17__normal_iteratorIPiS1_EEDpOT_", Owner::runtime},
        {"_ZNKSt5ctypeIcE8do_widenEc", Owner::runtime},
        {"_ZTISt9exception", Owner::runtime},
        {"_ZTVNSt3__18functionIFvvEEE", Owner::runtime},
        {"_ZZNSt8__detail18__to_chars_10_implIjEEvPcjT_E8__digits", Owner::runtime},
        {"_ZN9__gnu_cxx13new_allocatorIcE8allocateEm", Owner::runtime},
        {"_ZnwmPv", Owner::runtime},
        {"_ZdlPvS_", Owner::runtime},
        {"_ZNSs4_Rep20_S_empty_rep_storageE", Owner::runtime},
        {"_init", Owner::runtime},
        {"__bss_start", Owner::runtime},
        // Unprefixed global functions and other libraries' names.
        {"_Z20printToStandardErrorSt17basic_string_viewIcSt11char_traitsIcEE", Owner::foreign},
        {"_Z10fileExistsRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE", Owner::foreign},
        {"_ZL6helperv", Owner::foreign},
        {"_ZN12_GLOBAL__N_16helperEv", Owner::foreign},
        {"_ZN8nlohmann16json_abi_v3_11_210basic_jsonD1Ev", Owner::foreign},
        {"_ZTV7SVGNode", Owner::foreign},
        {"_ZeqRK4PairS1_", Owner::foreign},
        {"xmlReadMemory", Owner::foreign},
        {"helper", Owner::foreign},
        {"", Owner::foreign},
        {"_Z", Owner::foreign},
        {"_Z999x", Owner::foreign},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(dynamic_symbols::ownerOf(c.symbol), c.owner);
    }
}

TEST(ExportedSymbols, EveryFrameworkExportsOnlyOurNames) {
    std::vector<std::string> frameworks;
    for (const auto& entry : DKFileManager::contentsOfDirectory(frameworksDir)) {
        if (entry.ends_with(".framework")) frameworks.push_back(entry);
    }
    std::sort(frameworks.begin(), frameworks.end());
    ASSERT_FALSE(frameworks.empty());
    for (const auto& folder : frameworks) {
        SCOPED_TRACE(folder);
        std::string name = folder.substr(0, folder.size() - std::string(".framework").size());
        auto symbols = dynamic_symbols::exportedSymbols(frameworksDir + "/" + folder + "/lib" + name + ".so");
        EXPECT_FALSE(symbols.empty());
        std::string foreign;
        for (const auto& symbol : symbols) {
#ifdef FACETRY_INSTRUMENTED_BUILD
            // The sanitizers' call checks export type descriptors of every function and array type
            // they meet (and of other libraries' inline classes); only those are left unchecked there.
            if (symbol.starts_with("_ZTI") || symbol.starts_with("_ZTS")) continue;
#endif
            if (dynamic_symbols::ownerOf(symbol) == Owner::foreign)
                foreign += "\n  " + dynamic_symbols::demangled(symbol);
        }
        EXPECT_TRUE(foreign.empty()) << "lib" << name << ".so exports names that are not ours:" << foreign;
    }
}

TEST(ExportedSymbols, ReadingSomethingElseIsAnError) {
    EXPECT_THROW(dynamic_symbols::exportedSymbols(frameworksDir + "/missing.so"), std::runtime_error);
    EXPECT_THROW(dynamic_symbols::exportedSymbols(frameworksDir + "/DKFoundation.framework/Info.json"),
                 std::runtime_error);
}
