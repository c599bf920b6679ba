#pragma once
#include "core/catalogues.h"
#include "render/artcache.h"
#include "render/symbollibrary.h"
#include "runtime/background.h"
#include "runtime/videoplatform.h"
#include "core/choices.h"
#include "shell/contentlibrary.h"
#include "shell/guidesearch.h"
#include "shell/pageregistry.h"
#include "render/scheme.h"

#include <functional>

namespace ardevo {

class JobStore;
class Lifecycle;
class ServiceLog;

// Everything one guide's pages are made from: the art, the content
// documents, the catalogues, the page registry and the technician's choices.
// The guide owns one; a test makes a fresh one (with catalogues of its own if
// it likes), so nothing leaks from one test to the next.
class GuideState {
public:
    explicit GuideState(const Catalogues &catalogues = Catalogues::packaged());
    GuideState(const GuideState &) = delete;
    GuideState &operator=(const GuideState &) = delete;

    // Where the documents packaged with the app are.
    static QString packagedFolder() { return QStringLiteral(":/pages"); }

    // Reads every *.page document in the folder (the packaged one by
    // default) and registers the pages they describe.
    void load(const QString &folder = packagedFolder());
    // The same with the documents already read (ContentLibrary::read).
    void load(ContentModel documents);
    // Reads one more document (a test's fixture) and registers its pages.
    void addDocument(const QString &text, const QString &name);

    const Catalogues catalogues;
    // Files read and pictures drawn beside the interface.
    Background workers;
    // Every image and every drawing read of this guide's art, in one budget.
    ArtCache art;
    SymbolLibrary symbols;
    ContentLibrary content;
    PageRegistry registry;
    Choices choices;
    // The runtime as pages see it: the app's lifecycle (set by the guide;
    // none in tests that build pages alone) and the video platform, the
    // desktop's unless a test puts a stand-in in its place.
    Lifecycle *lifecycle = nullptr;
    DesktopVideoPlatform desktopVideo;
    VideoPlatform *video = &desktopVideo;
    // The service reports, where the guide keeps them (none in tests that
    // keep no report): what hears of a job's start and its readings, the
    // jobs the report pages list, and where "Guardar PDF" writes (empty: the
    // system's documents folder).
    ServiceLog *serviceLog = nullptr;
    JobStore *jobs = nullptr;
    QString documentsFolder;
    // Draws the guide in another scheme and keeps it as the technician's
    // choice (set by the guide; none in tests that build pages alone).
    std::function<void(const Scheme &)> chooseScheme;
    // What the search finds, built on the workers once the guide is up.
    GuideSearch search{workers};

private:
    void loaded();
    void registerPages();
};

} // namespace ardevo
