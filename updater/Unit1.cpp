#include "updater/Unit1.h"

#include "net/AnswerLines.h"
#include "platform/Processes.h"
#include "platform/Shell.h"
#include "platform/SpecialFolders.h"
#include "updater/UpdateLock.h"
#include "vcl/Dialogs.h"
#include "vcl/ScopeExit.h"
#include "vcl/SysUtils.h"
#include "zip/ZAExcept.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {

using namespace vcl;

namespace {

TPicture Picture(const char* name) {
    return TPicture(std::string(":/tamrel/") + name);
}

// The last write of a file, in local time.
TDateTime FileWriteTime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    return UnixToDateTime(static_cast<long long>(st.st_mtime));
}

// The end of what is said of an interrupted installation whose undo left replaced files.
std::string NotUndone(const std::string& folder) {
    return " n'a pas pu être annulée :\r" + ReplacedFilesPlace(folder);
}

} // namespace

std::string CauseEchecEcriture(int errnum) {
    switch (errnum) {
    case ENOSPC:
        return "il n'y a plus de place sur le disque du dossier du programme";
    case EDQUOT:
        return "le quota d'espace disque de l'utilisateur est atteint";
    case EIO:
        return "erreur d'entrée-sortie sur le disque du dossier du programme";
    case EFBIG:
        return "le fichier dépasse la taille permise";
    case EROFS:
        return "le disque du dossier du programme est en lecture seule";
    default:
        return SysErrorMessage(errnum);
    }
}

// Why a request to the release server failed, in the user's words.
std::string CauseEchecReseau(const std::exception& error) {
    if (const auto* refused = dynamic_cast<const net::EIdHTTPProtocolException*>(&error))
        return "le serveur a répondu « " + std::string(refused->what()) + " ».";
    if (dynamic_cast<const net::EIdConnectTimeout*>(&error))
        return "le serveur ne répond pas.";
    if (const auto* connect = dynamic_cast<const net::EIdConnectError*>(&error))
        return connect->LastError() == ECONNREFUSED ? "le serveur a refusé la connexion."
                                                    : "le serveur est injoignable.";
    if (dynamic_cast<const net::EIdReadTimeout*>(&error))
        return "le serveur a cessé de répondre avant la fin du délai d'attente.";
    if (dynamic_cast<const net::EIdConnClosedGracefully*>(&error))
        return "le serveur a coupé la connexion.";
    if (dynamic_cast<const net::EIdAnswerTooLarge*>(&error))
        return "la réponse du serveur est trop longue.";
    return "erreur inconnue : " + std::string(error.what());
}

namespace {

// The progress bar counts in the framework's 32-bit integers; a larger byte count is held
// at the largest one rather than wrapping round.
int BarValue(std::int64_t count) {
    return static_cast<int>(std::clamp<std::int64_t>(count, 0, INT_MAX));
}

// A run of the archiver that is the flow's own step: its failures are answered here, without
// the engine's prompts (a failed entry ends the run, its text kept; an entry behind a password
// cannot be checked, so it is no part of a sound release; a full disk gives up), and every
// setting it changes is put back however it ends.
class TOwnRun {
public:
    TOwnRun(zip::TZipArchiver& archiver, std::string baseDir)
        : archiver_(archiver), baseDir_(std::move(baseDir)) {
        archiver_.OnProcessFileFailure =
            [this](TObject*, const std::string& name, zip::TZAProcessOperation, std::int32_t native,
                   std::int32_t, const std::string& message, zip::TZAAction& action) {
                if (failure_.empty())
                    failure_ = message;
                // A file that could not be written is the disk's failure: said in French with
                // the system's reason, which the failure's exception (being handled) carries.
                if (const int errnum = SystemErrorOf(std::current_exception());
                    native == zip::zeCannotWriteFile && errnum != 0 && written_.empty())
                    written_ = "impossible d'écrire " + name + " dans " + baseDir_ + " : " +
                               CauseEchecEcriture(errnum) + ".";
                action = zip::fxaAbort;
            };
        archiver_.OnPassword = [this](TObject*, const std::string&, std::string&, bool& skip) {
            skip = true;
            skipped_ = true;
        };
        archiver_.OnDiskFull = [](TObject*, std::int32_t, const std::string&, bool& cancel) {
            cancel = true;
        };
        archiver_.BaseDir = baseDir_;
    }
    ~TOwnRun() {
        archiver_.CloseArchive();
        archiver_.OnProcessFileFailure = nullptr;
        archiver_.OnPassword = nullptr;
        archiver_.OnDiskFull = nullptr;
        archiver_.SetOpenCorruptedArchives(true);
        archiver_.BaseDir = baseDir_;
    }
    TOwnRun(const TOwnRun&) = delete;
    TOwnRun& operator=(const TOwnRun&) = delete;

    // The engine's text for the first entry that failed; for a run that skipped or left out
    // an entry, error 8's; empty for a whole run.
    std::string Failure() const {
        if (!written_.empty())
            return written_;
        if (!failure_.empty())
            return failure_;
        if (skipped_ || archiver_.ProcessedFileNo() != archiver_.ProcessedFileCount())
            return zip::EZAException(zip::zeBadEntryData, &archiver_).Message();
        return {};
    }

private:
    static int SystemErrorOf(const std::exception_ptr& failure) {
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const zip::EZAException& e) {
            return e.SystemError();
        } catch (...) {
        }
        return 0;
    }

    zip::TZipArchiver& archiver_;
    std::string baseDir_;
    std::string failure_;
    std::string written_;
    bool skipped_ = false;
};

} // namespace

TUpdaterPlace TUpdaterPlace::Installed() {
    TUpdaterPlace place;
    place.Folder = platform::ProgramFolder();
    return place;
}

TForm1::TForm1(TComponent* AOwner, TUpdaterPlace place) : TForm(AOwner), place_(std::move(place)) {
    place_.Folder = IncludeTrailingPathDelimiter(place_.Folder);
    SetName("Form1");
    SetCaption("Mise à jour");
    SetBorderStyle(TFormBorderStyle::bsSingle);
    SetBounds(0, 0, 390, 153);
    SetFont(TFont{"MS Sans Serif", 8, false, clWindowText});
    SetPosition(TPosition::poScreenCenter);
    OnCreate = Bind(&TForm1::FormCreate);

    CreateVisibleControls();
    CreateHiddenControls();
    CreateComponents();
}

TNotifyEvent TForm1::Bind(Handler handler) {
    return [this, handler](TObject* Sender) { (this->*handler)(Sender); };
}

template <class T> T* TForm1::Make(const char* name) {
    T* control = Create<T>(this);
    control->SetName(name);
    control->SetParent(this);
    return control;
}

void TForm1::CreateVisibleControls() {
    Label2 = Make<TLabel>("Label2");
    Label2->SetBounds(8, 6, 100, 20);
    Label2->SetFont(TFont{"Verdana", 13, false, clOlive});
    Label2->SetCaption("Mise à jour Kestrova");

    Label1 = Make<TLabel>("Label1");
    Label1->SetLeft(10);
    Label1->SetTop(31);

    Image1 = Make<TImage>("Image1");
    Image1->SetBounds(320, 0, 49, 57);
    Image1->SetPicture(Picture("tamrel.png"));

    ProgressBar = Make<TProgressBar>("ProgressBar");
    ProgressBar->SetBounds(8, 64, 361, 17);

    BitBtn1 = Make<TBitBtn>("BitBtn1");
    BitBtn1->SetBounds(8, 88, 169, 25);
    BitBtn1->SetCaption("Mise à jour");
    BitBtn1->SetGlyph(Picture("update.png"));
    BitBtn1->OnClick = Bind(&TForm1::BitBtn1Click);

    BitBtn2 = Make<TBitBtn>("BitBtn2");
    BitBtn2->SetBounds(200, 88, 169, 25);
    BitBtn2->SetCaption("Quitter");
    BitBtn2->SetGlyph(Picture("quit.png"));
    BitBtn2->OnClick = Bind(&TForm1::BitBtn2Click);
}

TButton* TForm1::MakeHiddenButton(const char* name, int left, const std::string& caption) {
    auto* button = Make<TButton>(name);
    button->SetBounds(left, 200, 75, 25);
    button->SetCaption(caption);
    button->Hide();
    return button;
}

// Leftovers of the window's design, kept below its visible area: the update flow calls the
// handlers of the buttons directly.
void TForm1::CreateHiddenControls() {
    Label3 = Make<TLabel>("Label3");
    Label3->SetLeft(8);
    Label3->SetTop(176);
    Label3->Hide();
    Memo1 = Make<TMemo>("Memo1");
    Memo1->SetBounds(8, 240, 185, 89);
    Memo1->Hide();
    Button2 = MakeHiddenButton("Button2", 8, "Voir date de l'exe");
    Button2->OnClick = Bind(&TForm1::Button2Click);
    Button3 = MakeHiddenButton("Button3", 88, "Button3");
    Button3->OnClick = Bind(&TForm1::Button3Click);
    Button5 = MakeHiddenButton("Button5", 168, "html");
    Button5->OnClick = Bind(&TForm1::Button5Click);
    Button1 = MakeHiddenButton("Button1", 248, "voi fichier html");
    auto hiddenEdit = [this](const char* name, int top) {
        auto* edit = Make<TEdit>(name);
        edit->SetBounds(200, top, 169, 21);
        edit->Hide();
        return edit;
    };
    Nom_de_exe = hiddenEdit("Nom_de_exe", 240);
    Nom_du_zip = hiddenEdit("Nom_du_zip", 264);
    url_verif = hiddenEdit("url_verif", 288);
    url_de_telechargement = hiddenEdit("url_de_telechargement", 312);
}

void TForm1::CreateComponents() {
    IdHTTP1 = Create<net::TIdHTTP>(this);
    IdHTTP1->SetName("IdHTTP1");
    IdHTTP1->AllowCookies = true;
    IdHTTP1->HandleRedirects = false;
    // The client's idle limit stays: without one a server that stops sending mid-download
    // would hold the updater, with the main program already stopped, for ever.
    IdHTTP1->OnWorkBegin = [this](TObject* Sender, net::TWorkMode AWorkMode,
                                  std::int64_t AWorkCountMax) {
        IdHTTP1WorkBegin(Sender, AWorkMode, AWorkCountMax);
    };
    IdHTTP1->OnWork = [this](TObject* Sender, net::TWorkMode AWorkMode, std::int64_t AWorkCount) {
        IdHTTP1Work(Sender, AWorkMode, AWorkCount);
    };
    IdHTTP1->OnWorkEnd = [this](TObject* Sender, net::TWorkMode AWorkMode) {
        IdHTTP1WorkEnd(Sender, AWorkMode);
    };

    IdAntiFreeze1 = Create<net::TIdAntiFreeze>(this);
    IdAntiFreeze1->SetName("IdAntiFreeze1");

    ZipArchiver1 = Create<zip::TZipArchiver>(this);
    ZipArchiver1->SetName("ZipArchiver1");
    ZipArchiver1->ExtractCorruptedFiles = false;
    ZipArchiver1->SetCompressionLevel(zip::clFastest);
    ZipArchiver1->SetCompressionMode(1);
    ZipArchiver1->SetCurrentVersion("2.65 ");
    ZipArchiver1->SetSpanningMode(zip::smNone);
    ZipArchiver1->SpanningOptions().AdvancedNaming = true;
    ZipArchiver1->SpanningOptions().VolumeSize = zip::vsAutoDetect;
    ZipArchiver1->Options().FlushBuffers = true;
    ZipArchiver1->Options().OEMFileNames = true;
    ZipArchiver1->SetInMemory(false);
    ZipArchiver1->SetZip64Mode(zip::zmDisabled);
    ZipArchiver1->OnFileProgress = [this](TObject* Sender, const std::string& FileName,
                                          double Progress, zip::TZAProcessOperation Operation,
                                          zip::TZAProgressPhase ProgressPhase, bool& Cancel) {
        ZipArchiver1FileProgress(Sender, FileName, Progress, Operation, ProgressPhase, Cancel);
    };
}

void TForm1::FormCreate(TObject*) {
    NomExe = "Kestrova.exe";
    NomZip = "Kestrova.zip";
    CheminZip = Folder() + NomZip;
    UrlPageVersion = "http://" + place_.ReleaseHost + "/kestrova/update.html";
    UrlZip = "http://" + place_.ReleaseHost + "/rv/" + NomZip;
    NomProduit = ChangeFileExt(NomExe, "");
    SetCaption("Mise à jour " + NomProduit);
    Label2->SetCaption("Mise à jour " + NomProduit);
    BitBtn1->SetHint("Recherchez maintenant une nouvelle version de " + NomProduit);
    Label1->SetCaption(Invitation());
    // An installation that a kill or a power loss cut short is finished or undone first,
    // unless another Tamrel is installing right now; the main program it stopped runs again,
    // as after an installation, and the status says what became of it. An undo that could not
    // put everything back says where the replaced files wait; the main program in place is
    // whole all the same (each file is the old one or the new one), and runs.
    const TRecovered recovered = FinishInterruptedInstall(Folder(), 0);
    if (recovered == TRecovered::Nothing)
        return;
    std::string status = "La mise à jour interrompue de " + NomProduit;
    switch (recovered) {
    case TRecovered::Finished:
        status += " a été terminée.";
        break;
    case TRecovered::Stuck:
        status += NotUndone(Folder());
        break;
    case TRecovered::Undone:
    case TRecovered::Nothing:
        status += " a été annulée.";
        break;
    }
    if (FileExists(Folder() + NomExe) && platform::ShellExecute("open", Folder() + NomExe))
        status += "\r" + NomProduit + " a été redémarré.";
    Label1->SetCaption(status);
}

std::string TForm1::Invitation() const {
    return "Pour rechercher une nouvelle version de " + NomProduit +
           "\rVeuillez cliquer sur le bouton \"Mise à jour\".";
}

void TForm1::LoadMemoFromMemoryStream(TMemo* Memo, TMemoryStream* Stream) {
    const std::string_view bytes(reinterpret_cast<const char*>(Stream->Memory()),
                                 static_cast<std::size_t>(Stream->Size()));
    Memo->Lines().Assign(net::AnswerLines(bytes));
}

void TForm1::Button5Click(TObject*) {
    EchecVerification.clear();
    // The wait may be long (a server that stalls is given up only at the time limit): the
    // status says meanwhile that a check runs.
    Label1->SetCaption("Recherche d'une nouvelle version de " + NomProduit + " en cours...");
    Application().ProcessMessages();
    TMemoryStream stream;
    try {
        IdHTTP1->Get(UrlPageVersion, stream);
    } catch (const std::exception& error) { // the library's errors and any other alike
        // A check that failed says so: nothing tells whether a new version is there.
        EchecVerification = "La recherche d'une nouvelle version de " + NomProduit +
                            " a échoué :\r" + CauseEchecReseau(error);
        Label1->SetCaption(EchecVerification);
        return;
    }
    // The check is over: the status no longer says it runs.
    Label1->SetCaption(Invitation());
    LoadMemoFromMemoryStream(Memo1, &stream);
    const std::string first = Memo1->Lines().Count() > 0 ? Memo1->Lines()[0] : std::string();
    if (first.empty() || first == "0") {
        Memo1->Lines().Clear();
        Label1->SetCaption("Pas de réponse, essayez de nouveau dans un moment");
        return;
    }
    // Not trapped: a first line that is no date ends the click in the error box.
    DateWeb = StrToDate(first);
}

void TForm1::Button2Click(TObject*) {
    const std::string path = Folder() + NomExe;
    if (FileExists(path)) {
        Label3->SetCaption(DateToStr(std::floor(FileWriteTime(path))));
        DateExe = StrToDate(Label3->Caption());
    } else {
        Label1->SetCaption("La mise à jour, ne trouve pas le fichier d'origine\r" + NomExe +
                           " sur votre ordinateur.");
    }
}

void TForm1::Button3Click(TObject*) {
    ZipArchiver1->SetFileName(CheminZip);
    ZipArchiver1->OpenArchive(vcl::fmOpenRead | vcl::fmShareDenyWrite);
    ZipArchiver1->BaseDir = Folder();
    ZipArchiver1->ExtractFiles("*.*", zip::faAllEntries, "");
    ZipArchiver1->CloseArchive();
}

bool TForm1::DownloadArchive() {
    bool whole = false;
    {
        // Created before the error trap: a file that cannot be made ends the click in the
        // error box.
        TFileStream file(CheminZip, fmCreate);
        try {
            IdHTTP1->Get(UrlZip, file);
            // The client already fails a body cut short; only a whole release is installed,
            // so its length is held against the announced one here as well.
            const std::int64_t announced = IdHTTP1->ResponseContentLength();
            if (announced >= 0 && file.Size() != announced)
                throw net::EIdConnClosedGracefully();
            whole = true;
        } catch (const net::EIdException& error) {
            ShowMessage(Format("Erreur durant le téléchargement : %s", {error.Message()}));
        } catch (const EWriteError& error) {
            // The disk, not the server: said with the system's reason.
            ShowMessage(Format("Erreur durant le téléchargement : %s",
                               {"impossible d'écrire " + CheminZip + " : " +
                                (error.ErrorNumber() != 0 ? CauseEchecEcriture(error.ErrorNumber())
                                                          : error.Message()) +
                                "."}));
        } catch (const std::exception& error) {
            ShowMessage(Format("Erreur inconnue : %s", {std::string(error.what())}));
        }
    }
    if (!whole)
        DeleteFile(CheminZip);
    return whole;
}

std::vector<std::string> TForm1::TestArchive() {
    const TOwnRun run(*ZipArchiver1, Folder());
    ZipArchiver1->SetOpenCorruptedArchives(false);
    ZipArchiver1->SetFileName(CheminZip);
    // An archive without its end record fails here: zeArchiveDamaged.
    ZipArchiver1->OpenArchive(vcl::fmOpenRead | vcl::fmShareDenyWrite);
    ZipArchiver1->TestFiles("*.*", zip::faAllEntries, "");
    if (const std::string failure = run.Failure(); !failure.empty())
        throw Exception(failure);
    std::vector<std::string> files;
    zip::TZAArchiveItem item;
    for (bool ok = ZipArchiver1->FindFirst("*.*", item, zip::faAllEntries, ""); ok;
         ok = ZipArchiver1->FindNext(item))
        if (!item.FileName.empty() && (item.Attributes & zip::faDirectory) == 0)
            files.push_back(item.Folder + item.FileName);
    return files;
}

bool TForm1::StageRelease(TReleaseInstall& install, const std::vector<std::string>& files,
                          std::string& reason) {
    const std::string staging = install.Prepare();
    if (staging.empty()) {
        reason = "la mise à jour interrompue de " + NomProduit + NotUndone(Folder());
        return false;
    }
    install.KeepModes(files);
    {
        const TOwnRun run(*ZipArchiver1, Folder());
        try {
            ZipArchiver1->SetFileName(CheminZip);
            ZipArchiver1->OpenArchive(vcl::fmOpenRead | vcl::fmShareDenyWrite);
            ZipArchiver1->BaseDir = staging;
            ZipArchiver1->ExtractFiles("*.*", zip::faAllEntries, "");
            reason = run.Failure();
        } catch (const std::exception& e) {
            reason = run.Failure().empty() ? e.what() : run.Failure();
        }
    }
    return reason.empty() && install.Plan(reason);
}

void TForm1::NotInstalled(const std::string& why) {
    Label1->SetCaption("La mise à jour de " + NomProduit +
                       " n'a pas été installée :\rla version en place est conservée.");
    if (FileExists(CheminZip))
        DeleteFile(CheminZip);
    if (!why.empty())
        ShowMessage("La mise à jour de " + NomProduit + " n'a pas été installée :\r" + why);
}

std::string TForm1::Restart(const std::vector<std::string>& programs) {
    bool restarted = false;
    for (const std::string& program : programs)
        if (FileExists(program))
            restarted = platform::ShellExecute("open", program) || restarted;
    return restarted ? "\r" + NomProduit + " a été redémarré." : "";
}

void TForm1::BitBtn1Click(TObject*) {
    BitBtn1->SetEnabled(false);
    if (!FileExists(Folder() + NomExe)) {
        Label1->SetCaption("La mise à jour, ne trouve pas le fichier d'origine\r" + NomExe +
                           " sur votre ordinateur.");
        return;
    }
    // Every other ending leaves the button usable, an error box's included.
    vcl::TScopeExit enableAgain([this] { BitBtn1->SetEnabled(true); });
    const TUpdateLock lock(Folder());
    if (!lock.Held()) {
        ShowMessage("Une mise à jour de " + NomProduit + " est déjà en cours.");
        return;
    }
    Button5Click(Button5);
    if (!EchecVerification.empty())
        return; // its status stays, the button usable again
    Button2Click(Button2);
    if (!(DateWeb > DateExe)) {
        Label1->SetCaption("Aucune nouvelle version de " + NomProduit +
                           "\rn'est disponible sur internet.");
        return;
    }
    // The release is downloaded, checked and extracted beside the installation while the
    // main program still runs: only a release whose every file is there stops it.
    Label1->SetCaption("Téléchargement des mises à jour " + NomProduit + ".");
    bool downloaded = false;
    try {
        downloaded = DownloadArchive();
    } catch (...) {
        NotInstalled({});
        throw; // the archive file cannot be made: the standard error box
    }
    if (!downloaded) {
        NotInstalled({});
        return;
    }
    Label1->SetCaption("Installation de la mise à jour " + NomProduit + ".");
    std::vector<std::string> files;
    try {
        files = TestArchive();
    } catch (...) {
        NotInstalled({});
        throw; // the engine's error in the standard error box
    }
    if (std::find(files.begin(), files.end(), NomExe) == files.end()) {
        NotInstalled("l'archive ne contient pas " + NomExe + ".");
        return;
    }
    TReleaseInstall install(Folder());
    install.AfterStep = place_.AfterStep;
    if (std::string reason; !StageRelease(install, files, reason)) {
        install.Discard();
        NotInstalled(reason);
        return;
    }
    std::vector<std::string> stopped;
    if (!TerminerProcessus(NomExe, place_.Processes(), place_.Stopper, &stopped)) {
        // A main program still runs: a release installed under it would run beside it (the
        // old one going on with the replaced program) once the new one starts.
        install.Discard();
        NotInstalled(NomProduit + " n'a pas pu être arrêté." + Restart(stopped));
        return;
    }
    Sleep(300);
    if (std::string reason; !install.Commit(reason)) {
        NotInstalled(reason + Restart(stopped));
        return;
    }
    Label1->SetCaption("Mise à jour de " + NomProduit + " terminée.");
    Sleep(300);
    const std::string program = Folder() + NomExe;
    platform::ShellExecute("open", program);
    // Stopped programs of another installation run again from their own files (the system
    // names them without links).
    std::error_code ec;
    std::erase(stopped, std::filesystem::weakly_canonical(program, ec).string());
    (void)Restart(stopped);
    if (FileExists(CheminZip))
        DeleteFile(CheminZip);
    // Above the window of the main program just started, which may open after it.
    Application().MessageBox("La mise à jour de " + NomProduit + " est terminée et installée.\r\n" +
                                 NomProduit + " à été redémarré automatiquement.",
                             Application().Title, MB_OK | MB_TOPMOST);
    Close();
}

void TForm1::BitBtn2Click(TObject*) {
    Close();
}

void TForm1::IdHTTP1WorkBegin(TObject*, net::TWorkMode AWorkMode, std::int64_t AWorkCountMax) {
    if (AWorkMode != net::wmRead)
        return;
    ProgressBar->SetMax(BarValue(AWorkCountMax));
    ProgressBar->SetPosition(0);
    DebutTransfert = Now();
    Application().ProcessMessages();
}

void TForm1::IdHTTP1Work(TObject*, net::TWorkMode AWorkMode, std::int64_t AWorkCount) {
    if (AWorkMode != net::wmRead)
        return;
    ProgressBar->SetPosition(BarValue(AWorkCount));
    constexpr TDateTime oneSecond = 1.0 / 86400;
    if (Now() - DebutTransfert >= oneSecond)
        Application().ProcessMessages();
}

void TForm1::IdHTTP1WorkEnd(TObject*, net::TWorkMode) {
    ProgressBar->SetPosition(0);
}

void TForm1::ZipArchiver1FileProgress(TObject*, const std::string&, double Progress,
                                      zip::TZAProcessOperation, zip::TZAProgressPhase, bool&) {
    ProgressBar->SetPosition(static_cast<int>(Progress));
}

bool TerminerProcessus(const std::string& NomExe) {
    return TerminerProcessus(NomExe, platform::ProcessSnapshot());
}

bool TerminerProcessus(const std::string& NomExe,
                       const std::vector<platform::ProcessEntry>& processes,
                       const TStopper& stopper, std::vector<std::string>* stopped) {
    // The snapshot holds every user's processes; only this user's main program is stopped.
    std::vector<const platform::ProcessEntry*> own;
    for (const platform::ProcessEntry& process : processes)
        if (process.Uid == ::getuid() && SameText(process.ExeName, NomExe))
            own.push_back(&process);
    // Each is asked first, all at once, and they share one time to save and end; only one
    // still running after it is killed. One that can be neither asked nor killed fails at
    // once, unless it has ended on its own meanwhile.
    bool all = true;
    std::vector<const platform::ProcessEntry*> asked, killed;
    auto killNow = [&](const platform::ProcessEntry* process) {
        if (stopper.Terminate(process->Pid))
            killed.push_back(process);
        else
            all = platform::WaitForProcessExit(process->Pid, 0) && all;
    };
    for (const platform::ProcessEntry* process : own) {
        if (stopper.Ask(process->Pid))
            asked.push_back(process);
        else
            killNow(process);
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(stopper.SaveWaitMs);
    auto noteStopped = [&](const platform::ProcessEntry* process) {
        if (stopped && !process->ExePath.empty() &&
            std::find(stopped->begin(), stopped->end(), process->ExePath) == stopped->end())
            stopped->push_back(process->ExePath);
    };
    for (const platform::ProcessEntry* process : asked) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (platform::WaitForProcessExit(process->Pid,
                                         static_cast<int>(std::max<long long>(left.count(), 0))))
            noteStopped(process);
        else
            killNow(process);
    }
    for (const platform::ProcessEntry* process : killed) {
        const bool gone = platform::WaitForProcessExit(process->Pid, stopper.ExitWaitMs);
        all = gone && all;
        if (gone)
            noteStopped(process);
    }
    return all;
}

} // namespace updater
