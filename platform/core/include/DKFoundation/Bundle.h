#pragma once

// Bundles: folders that hold loadable code, an information file and resources.
//
// A framework bundle is "<Name>.framework/" holding "lib<Name>.so", "Info.json" and
// "Resources/". The main bundle is the install prefix of the running executable
// (<prefix>/bin/<exe>); its private frameworks live in <prefix>/lib/facetry/PrivateFrameworks.

#include <DKFoundation/DKFoundationExport.h>

#include "DKFoundation/DKURL.h"

#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

// Keys of the information dictionary "Info.json".
inline constexpr const char* DKBundleIdentifierKey = "DKBundleIdentifier";
inline constexpr const char* DKBundleNameKey = "DKBundleName";
inline constexpr const char* DKBundleExecutableKey = "DKBundleExecutable";
inline constexpr const char* DKBundleVersionKey = "DKBundleVersion";
inline constexpr const char* DKBundleShortVersionStringKey = "DKBundleShortVersionString";

namespace dk {

class DK_FOUNDATION_EXPORT Bundle {
public:
    // The bundle of the folder at the path; none when no folder is there. Opening the same
    // folder twice gives the same object.
    static std::shared_ptr<Bundle> open(const std::string& path);
    static std::shared_ptr<Bundle> mainBundle();
    // The bundle whose loaded code contains the address: the ".framework" or ".bundle" folder
    // around the shared object, or the main bundle for the executable; none otherwise.
    static std::shared_ptr<Bundle> forAddress(const void* address);

    const std::string& bundlePath() const { return bundlePath_; }
    DKURL bundleURL() const { return DKURL::fileURL(bundlePath_, true); }
    // The contents of "Info.json"; an empty object when the file is missing or is not a JSON object.
    const nlohmann::json& infoDictionary() const { return *info_; }
    std::optional<std::string> bundleIdentifier() const;
    // The file of loadable code: the "BundleExecutable" entry, else "lib<Name>.so" for a
    // folder "<Name>.<extension>"; none when no such file exists.
    std::optional<std::string> executablePath() const;
    std::string resourcePath() const;
    std::optional<std::string> privateFrameworksPath() const;

    // The path of the resource "<name>.<extension>" in Resources/ (just "<name>" for an empty
    // extension); none when there is no such file.
    std::optional<std::string> pathForResource(std::string_view name, std::string_view extension) const;
    std::optional<DKURL> urlForResource(std::string_view name, std::string_view extension) const;

    // Maps the executable code into the process; it stays loaded for the life of the process.
    // Throws a DKError carrying the loader's message when the code cannot be loaded.
    void load();
    bool isLoaded() const;

private:
    struct Private {};

public:
    Bundle(Private, std::string path, std::optional<std::string> executablePath,
           std::optional<std::string> privateFrameworksPath);
    ~Bundle();

private:
    static std::shared_ptr<Bundle> makeMainBundle();

    std::string bundlePath_;
    // Held apart so that users of bundles need not see the JSON library.
    std::unique_ptr<const nlohmann::json> info_;
    std::optional<std::string> fixedExecutablePath_;
    std::optional<std::string> privateFrameworksPath_;
    mutable std::mutex loadMutex_;
    void* handle_ = nullptr;
};

// Tries to load "FacetryInternal.bundle" from the main bundle's private-frameworks folder (or the
// given folder). A missing folder or bundle gives false silently; a bundle whose code cannot be
// loaded gives false and one console line "Error loading FacetryInternal: <error>.".
DK_FOUNDATION_EXPORT bool loadInternalBundle();
DK_FOUNDATION_EXPORT bool loadInternalBundle(const std::string& privateFrameworksPath);

// Whether the internal bundle loaded; decided on first use, once per process.
DK_FOUNDATION_EXPORT bool internalFeaturesAvailable();

} // namespace dk
