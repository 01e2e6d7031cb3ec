// Reading the command line and running the command over the drawings.
#include "batch/Cli.h"

#include "batch/Listing.h"
#include "batch/Messages.h"
#include "batch/Runner.h"
#include "transform/AcadCtrl2016.h"
#include "transform/LineCommands.h"
#include "transform/NumberCommands.h"
#include "transform/ZeltoUnit.h"
#include "transform/zenHanUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>

#include <optional>
#include <unistd.h>

namespace batch {

namespace {

// A command line that cannot be used; the message says why.
struct UsageError {
    // Printed to standard error after "zeltoedit-batch: ", followed by a pointer to --help;
    // runCommandLine then returns kExitUsage.
    QString message;
};

// Writes the text as raw UTF-8 bytes, with no newline added and no flush, so callers append their
// own "\n".
void print(std::FILE* f, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), f);
}

// Goes through Messages::tr, so the help can be shown translated; "-h"/"--help" prints it to
// standard output, a bare command line to standard error.
QString usageText() {
    return Messages::tr(
        "Usage: zeltoedit-batch COMMAND [OPTION]... ARGUMENT...\n"
        "Lists, changes and writes back the texts of many DXF drawings at once.\n"
        "\n"
        "Commands:\n"
        "  list [--plain] FILE...            print a listing of the texts (handle TAB contents)\n"
        "  apply [--erase-missing] LISTING   write an edited listing back (\"-\": standard input)\n"
        "  replace [-i] FIND REPL FILE...    replace FIND by REPL in every text\n"
        "  width --full|--half [--class C[,C]...] FILE...\n"
        "                                    full-width / half-width conversion; classes: katakana,\n"
        "                                    digits, numerals, letters, symbols, parens (--full only)\n"
        "  add [--radix 10|16|8] [--digits D] [--from-head] N FILE...\n"
        "                                    add N to the number in every text\n"
        "\n"
        "Options:\n"
        "  --layer L          only the texts on layer L (may be repeated)\n"
        "  --kinds K[,K]...   the kinds of text: text (the default), mtext, attrib\n"
        "  --dry-run          print what would change as a unified diff; write nothing\n"
        "  -j N, --jobs N     drawings in parallel (default: the number of cores)\n"
        "  --backup           keep FILE.bak beside each changed file (the default)\n"
        "  --backup-dir D     keep the backups in folder D instead\n"
        "  --no-backup        keep no backup\n"
        "  -q, --quiet        no progress and no summary; errors are still reported\n"
        "  -h, --help         this help\n"
        "\n"
        "Exit status: 0 all went well, 1 some file failed, 2 a usage error.\n");
}

// The pieces of a command line, in a form the run needs.
struct Parsed {
    Job job;
    QStringList files;
    QString listingPath;
    // 0 means no -j was given, since the reader rejects values below 1; runCommandLine then falls
    // back to the ideal thread count, at least 1.
    int threads = 0;
    bool quiet = false;
    // When set, read() returns before its checks on positionals, and runCommandLine prints the
    // help and exits with kExitOk.
    bool help = false;
};

using Conversion = void (*)(QString&);
// One group that "--class" may name, with its conversion in each direction.
struct WidthClass {
    const char* name;
    Conversion toFull;
    Conversion toHalf; // nullptr: no half-width direction
};
// Looked up by exact name in widthStep; the names are distinct, so at most one entry matches a
// class.
constexpr WidthClass kWidthClasses[] = {
    {"katakana", xform::HanKataToZen, xform::ZenKataToHan},
    {"digits", xform::HanNumToZen, xform::ZenNumToHan},
    {"numerals", xform::HanValToZen, xform::ZenValToHan},
    {"letters", xform::HanAlphaToZen, xform::ZenAlphaToHan},
    {"symbols", xform::HanKigoToZen, xform::ZenKigoToHan},
    {"parens", xform::fullWidthParens, nullptr},
};

// The "keep going" callback handed to the transform steps; the batch run never stops a text
// part-way.
bool goOn() {
    return true;
}

// Reads the arguments after the command's name.
class ArgumentReader {
public:
    // Holds the argument list by reference: in runCommandLine the list is the temporary from
    // arguments.mid(2), which lives until read() has returned in the same expression.
    ArgumentReader(const QStringList& arguments, Command command) : args(arguments), command(command) {}

    // One pass over the arguments, so options and positionals may be mixed in any order; the
    // checks that need the whole line run after the loop.
    Parsed read() {
        Parsed p;
        p.job.command = command;
        QStringList positional;
        // Unset while neither --full nor --half was seen; repeating the same one is allowed,
        // mixing them is an error.
        std::optional<bool> full;
        QStringList classes;
        bool ignoreCase = false;
        xform::AddSettings add;
        bool sawDigits = false, sawKinds = false, sawLayer = false;
        QString kinds;
        // i is a member so that value() can consume the following argument and advance this loop
        // past it.
        for (i = 0; i < args.size(); ++i) {
            const QString a = args[i];
            // "--" ends the options: everything after it is positional, even "-x".
            if (a == QLatin1String("--")) {
                positional += args.mid(i + 1);
                break;
            }
            // "-" stays positional (standard input for apply), and for add "-5" or "-$…" count as
            // the number to add rather than as options; isNumberLike looks only at the second
            // character.
            if (!a.startsWith(u'-') || a == QLatin1String("-") ||
                (command == Command::Add && isNumberLike(a))) {
                positional << a;
                continue;
            }
            // The part before "=", so "--layer=A" and "--layer A" reach the same branch; "-j4"
            // keeps its whole text as the name and is caught by the "-j" prefix test below.
            const QString name = a.section(u'=', 0, 0);
            if (name == QLatin1String("-h") || name == QLatin1String("--help")) {
                p.help = true;
            } else if (name == QLatin1String("-q") || name == QLatin1String("--quiet")) {
                p.quiet = true;
            } else if (name == QLatin1String("--layer") &&
                       takes({Command::List, Command::Replace, Command::Width, Command::Add}, a)) {
                // Repeatable: each --layer adds one layer to the selection.
                p.job.selection.layers << value(a);
                sawLayer = true;
            } else if (name == QLatin1String("--kinds") &&
                       takes({Command::List, Command::Replace, Command::Width, Command::Add}, a)) {
                // Only the last --kinds counts; it is split and checked after the loop.
                kinds = value(a);
                sawKinds = true;
            } else if (name == QLatin1String("--plain") && takes({Command::List}, a)) {
                // Every branch gated by takes or writes throws for a command that does not accept
                // that option, rather than falling through to later branches.
                p.job.plain = true;
            } else if (name == QLatin1String("--erase-missing") && takes({Command::Apply}, a)) {
                p.job.eraseMissing = true;
            } else if (name == QLatin1String("--dry-run") && writes(a)) {
                p.job.dryRun = true;
            } else if (name == QLatin1String("--backup") && writes(a)) {
                // The three backup options overwrite one another, so the last one given wins.
                p.job.backup = Backup::Beside;
            } else if (name == QLatin1String("--no-backup") && writes(a)) {
                p.job.backup = Backup::None;
            } else if (name == QLatin1String("--backup-dir") && writes(a)) {
                p.job.backup = Backup::InFolder;
                p.job.backupDir = value(a);
                // Catches "--backup-dir=" with nothing after the equals sign.
                if (p.job.backupDir.isEmpty())
                    throw UsageError{Messages::tr("--backup-dir needs a folder")};
            } else if (name == QLatin1String("-j") || name == QLatin1String("--jobs") ||
                       (a.startsWith(QLatin1String("-j")) && !a.startsWith(QLatin1String("--")))) {
                // "-j 4", "--jobs 4" and "--jobs=4" go through value(); "-j4" takes what follows
                // "-j", giving "4"; "-jx" gives "x", which toInt rejects.
                const QString v =
                    name == QLatin1String("-j") || name == QLatin1String("--jobs") ? value(a) : a.mid(2);
                bool ok = false;
                p.threads = v.toInt(&ok);
                if (!ok || p.threads < 1)
                    throw UsageError{Messages::tr("-j needs a number of 1 or more, not \"%1\"").arg(v)};
            } else if ((name == QLatin1String("-i") || name == QLatin1String("--ignore-case")) &&
                       takes({Command::Replace}, a)) {
                ignoreCase = true;
            } else if ((name == QLatin1String("--full") || name == QLatin1String("--half")) &&
                       takes({Command::Width}, a)) {
                const bool toFull = name == QLatin1String("--full");
                if (full && *full != toFull)
                    throw UsageError{Messages::tr("give either --full or --half, not both")};
                full = toFull;
            } else if (name == QLatin1String("--class") && takes({Command::Width}, a)) {
                // Repeatable and cumulative; empty pieces are dropped, so "--class
                // katakana,,digits" names two classes.
                classes += value(a).split(u',', Qt::SkipEmptyParts);
            } else if (name == QLatin1String("--radix") && takes({Command::Add}, a)) {
                const QString v = value(a);
                // Only the literal strings "10", "16" and "8" are accepted; "0x10" or " 16" fail.
                if (v == QLatin1String("10"))
                    add.radix = xform::Radix::Decimal;
                else if (v == QLatin1String("16"))
                    add.radix = xform::Radix::Hexadecimal;
                else if (v == QLatin1String("8"))
                    add.radix = xform::Radix::Octal;
                else
                    throw UsageError{Messages::tr("--radix takes 10, 16 or 8, not \"%1\"").arg(v)};
            } else if (name == QLatin1String("--digits") && takes({Command::Add}, a)) {
                bool ok = false;
                add.digits = value(a).toInt(&ok);
                // The range 1 to 8 is enforced here; whether --digits fits the radix is checked
                // after the loop.
                if (!ok || add.digits < 1 || add.digits > 8)
                    throw UsageError{Messages::tr("--digits takes a number from 1 to 8")};
                sawDigits = true;
            } else if (name == QLatin1String("--from-head") && takes({Command::Add}, a)) {
                add.fromTail = false;
            } else {
                // Any other argument starting with "-" that was not taken as positional.
                throw UsageError{Messages::tr("unknown option \"%1\" for this command").arg(a)};
            }
        }
        // Help skips the positional checks, so "add --help" works without N or FILE; options that
        // failed earlier in the loop have already thrown.
        if (p.help)
            return p;
        if (sawKinds) {
            // "--kinds=," splits into nothing and is refused below; "text,text" passes the check
            // and is reduced to one "text".
            p.job.selection.kinds = kinds.split(u',', Qt::SkipEmptyParts);
            for (const QString& k : p.job.selection.kinds) {
                // Each name must be accepted by kindNamed before any duplicate is removed.
                if (!kindNamed(k))
                    throw UsageError{Messages::tr("--kinds takes text, mtext and attrib, not \"%1\"").arg(k)};
            }
            if (p.job.selection.kinds.isEmpty())
                throw UsageError{Messages::tr("--kinds needs at least one kind")};
            p.job.selection.kinds.removeDuplicates();
        }
        Q_UNUSED(sawLayer);
        switch (command) {
        case Command::List:
            // The file list may still be empty here; that case is caught at the end of read().
            p.files = positional;
            break;
        case Command::Apply:
            // Apply names no drawings itself: its files come from the listing, which
            // runCommandLine reads afterwards.
            if (positional.size() != 1)
                throw UsageError{Messages::tr("apply takes one listing")};
            p.listingPath = positional[0];
            break;
        case Command::Replace: {
            // The first two positionals are FIND and REPL and the rest are files: "replace a b
            // x.dxf" gives find "a", replacement "b", files [x.dxf]. An empty REPL is allowed and
            // deletes the matches.
            if (positional.size() < 2)
                throw UsageError{Messages::tr("replace needs FIND and REPL")};
            const QString find = positional.takeFirst();
            const QString replacement = positional.takeFirst();
            if (find.isEmpty())
                throw UsageError{Messages::tr("FIND must not be empty")};
            p.job.step = xform::replaceStep(find, replacement, ignoreCase, goOn);
            p.files = positional;
            break;
        }
        case Command::Width:
            if (!full)
                throw UsageError{Messages::tr("width needs --full or --half")};
            // The class list was gathered in the loop, but unknown names and half-width-only
            // misuse are reported only here, through widthStep.
            p.job.step = widthStep(*full, classes);
            p.files = positional;
            break;
        case Command::Add:
            if (positional.isEmpty())
                throw UsageError{Messages::tr("add needs the number to add")};
            try {
                // The addend is the first positional; a ConvertError from StrToInt becomes a usage
                // error that quotes the rejected text.
                add.addend = xform::StrToInt(positional.takeFirst());
            } catch (const xform::ConvertError& e) {
                throw UsageError{Messages::tr("the number to add is not an integer: \"%1\"").arg(e.text())};
            }
            // sawDigits records that --digits was given at all, so even a value equal to the
            // default is refused with decimal; --from-head is refused with hexadecimal or octal.
            if (sawDigits && add.radix == xform::Radix::Decimal)
                throw UsageError{Messages::tr("--digits goes with --radix 16 or 8")};
            if (!add.fromTail && add.radix != xform::Radix::Decimal)
                throw UsageError{Messages::tr("--from-head goes with --radix 10")};
            p.job.step = xform::addStep(add, goOn);
            p.files = positional;
            break;
        }
        // Apply is exempt because its files are filled in from the listing later.
        if (command != Command::Apply && p.files.isEmpty())
            throw UsageError{Messages::tr("no FILE given")};
        return p;
    }

private:
    // Needs at least two characters; "-5" and "-$1F" match, "-j4" does not.
    static bool isNumberLike(const QString& a) { return a.size() > 1 && (a[1].isDigit() || a[1] == u'$'); }

    // The option's value: after "=", or the next argument.
    QString value(const QString& a) {
        // The "=" form applies only to long options with an equals sign after the first character;
        // otherwise the next argument is consumed, which advances the caller's loop.
        const qsizetype eq = a.indexOf(u'=');
        if (a.startsWith(QLatin1String("--")) && eq > 0)
            return a.mid(eq + 1);
        // An option that needs a value given last, as in "width --class", ends here.
        if (i + 1 >= args.size())
            throw UsageError{Messages::tr("%1 needs a value").arg(a)};
        return args[++i];
    }

    // Never returns false: it either confirms the option belongs to the command or throws the
    // unknown-option error.
    bool takes(std::initializer_list<Command> commands, const QString& a) const {
        for (Command c : commands)
            if (c == command)
                return true;
        throw UsageError{Messages::tr("unknown option \"%1\" for this command").arg(a)};
    }
    bool writes(const QString& a) const {
        return takes({Command::Apply, Command::Replace, Command::Width, Command::Add}, a);
    }

    // With no classes the whole ToZenkaku or ToHankaku conversion runs; otherwise only the named
    // classes run, in the order given on the command line, and a class named twice runs twice.
    static std::function<bool(QString&)> widthStep(bool full, const QStringList& classes) {
        if (classes.isEmpty())
            return xform::convertStep(full ? xform::ToZenkaku : xform::ToHankaku, goOn);
        std::vector<Conversion> conversions;
        for (const QString& c : classes) {
            const WidthClass* found = nullptr;
            for (const WidthClass& w : kWidthClasses)
                if (c == QLatin1String(w.name))
                    found = &w;
            if (!found)
                throw UsageError{Messages::tr("unknown class \"%1\"").arg(c)};
            const Conversion conversion = full ? found->toFull : found->toHalf;
            // Only parens lacks a half-width direction in the table, so "--half --class parens"
            // ends here.
            if (!conversion)
                throw UsageError{Messages::tr("the class %1 goes with --full only").arg(c)};
            conversions.push_back(conversion);
        }
        // The vector is copied into the step; the step always returns true.
        return [conversions](QString& line) {
            for (Conversion c : conversions)
                c(line);
            return true;
        };
    }

    const QStringList& args;
    Command command;
    // The index of the argument being read; shared by read() and value().
    qsizetype i = 0;
};

// Exact, case-sensitive match against the five command names; anything else gives nullopt and a
// usage error.
std::optional<Command> commandNamed(const QString& name) {
    static const QHash<QString, Command> commands = {
        {QStringLiteral("list"), Command::List},       {QStringLiteral("apply"), Command::Apply},
        {QStringLiteral("replace"), Command::Replace}, {QStringLiteral("width"), Command::Width},
        {QStringLiteral("add"), Command::Add},
    };
    const auto it = commands.constFind(name);
    return it == commands.cend() ? std::nullopt : std::optional<Command>(*it);
}

// The same drawing twice in one run would be written twice at once; with a backup folder, two drawings
// of one name would share a backup.
void checkFiles(const Parsed& p) {
    // seen holds resolved paths to catch a drawing named twice, names the bare file names that
    // would collide in a backup folder.
    QSet<QString> seen, names;
    for (const QString& f : p.files) {
        const QFileInfo info(f);
        // Existing files use the canonical path, which resolves symbolic links and "..", while
        // missing ones still compare by absolute path, so "a.dxf" and "./a.dxf" match in both
        // cases.
        const QString key = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
        if (seen.contains(key))
            throw UsageError{Messages::tr("%1 is named twice").arg(f)};
        seen.insert(key);
        // Only a real run with a backup folder can clash; a dry run writes no backup.
        if (p.job.backup == Backup::InFolder && !p.job.dryRun) {
            if (names.contains(info.fileName()))
                throw UsageError{Messages::tr("two files named %1 would share one backup in %2")
                                     .arg(info.fileName(), p.job.backupDir)};
            names.insert(info.fileName());
        }
    }
    // The folder and its parents are made before any drawing runs; mkpath also succeeds when the
    // folder already exists.
    if (p.job.backup == Backup::InFolder && !p.job.dryRun && !QDir().mkpath(p.job.backupDir))
        throw UsageError{Messages::tr("cannot make the backup folder %1").arg(p.job.backupDir)};
}

QByteArray readListing(const QString& path) {
    QFile f;
    // "-" reads standard input; otherwise the comma operator sets the file name and then opens it,
    // so both branches yield the open result.
    const bool opened = path == QLatin1String("-") ? f.open(stdin, QIODevice::ReadOnly)
                                                   : (f.setFileName(path), f.open(QIODevice::ReadOnly));
    if (!opened)
        throw UsageError{Messages::tr("cannot read the listing %1 (%2)").arg(path, f.errorString())};
    // The whole listing is read into memory before parsing.
    return f.readAll();
}

// The progress line on a terminal: drawings done, texts changed, speed.
class ProgressLine {
public:
    // Whether the line is shown is decided by the caller: not quiet and standard error a terminal.
    ProgressLine(std::FILE* err, bool shown, std::size_t total) : err(err), shown(shown), total(total) {}
    void update(const RunTotals& t, double seconds) {
        if (!shown)
            return;
        // Megabytes per second from the running byte total: 5,000,000 bytes after 2 seconds give
        // 2.5; 0 before any time has passed.
        const double rate = seconds > 0 ? double(t.bytes) / 1e6 / seconds : 0;
        // Carriage return plus the erase-line sequence, so each update overwrites the previous one
        // on the same line.
        print(err, QStringLiteral("\r\033[K") + Messages::tr("%1/%2 files, %3 texts changed, %4 MB/s")
                                                    .arg(t.files)
                                                    .arg(total)
                                                    .arg(t.textsChanged + t.textsErased)
                                                    .arg(rate, 0, 'f', 1));
        drawn = true;
    }
    // Takes the line away before a message.
    void clear() {
        // Erases only a line that was actually drawn, so quiet or non-terminal runs get no control
        // codes.
        if (drawn)
            print(err, QStringLiteral("\r\033[K"));
        drawn = false;
    }

private:
    std::FILE* err;
    bool shown;
    std::size_t total;
    bool drawn = false;
};

} // namespace

// Every usage error, whether in the arguments, the listing or the file list, is handled in one try
// block and ends with kExitUsage before any drawing is touched.
int runCommandLine(const QStringList& arguments, std::FILE* out, std::FILE* err) {
    const QString me = QStringLiteral("zeltoedit-batch");
    Parsed p;
    Listing listing;
    std::vector<RunItem> items;
    try {
        // With no command the help goes to standard error with a usage status; asked for, it goes
        // to standard output with success.
        if (arguments.size() < 2 || arguments[1] == QLatin1String("-h") ||
            arguments[1] == QLatin1String("--help")) {
            print(arguments.size() < 2 ? err : out, usageText());
            return arguments.size() < 2 ? kExitUsage : kExitOk;
        }
        const auto command = commandNamed(arguments[1]);
        if (!command)
            throw UsageError{Messages::tr("unknown command \"%1\"").arg(arguments[1])};
        // Skips the program name and the command name.
        p = ArgumentReader(arguments.mid(2), *command).read();
        if (p.help) {
            print(out, usageText());
            return kExitOk;
        }
        // For apply the listing decides both the selection and the files, in its own order.
        if (*command == Command::Apply) {
            try {
                listing = parseListing(readListing(p.listingPath));
            } catch (const ListingError& e) {
                // A positive line number is shown in the message; otherwise only the path and the
                // message.
                throw UsageError{
                    e.line() > 0
                        ? Messages::tr("%1, line %2: %3").arg(p.listingPath).arg(e.line()).arg(e.message())
                        : Messages::tr("%1: %2").arg(p.listingPath, e.message())};
            }
            p.job.selection = listing.selection;
            for (const ListedFile& f : listing.files)
                p.files << f.path;
        }
        // Runs for apply too, so a listing that names one drawing twice is refused.
        checkFiles(p);
    } catch (const UsageError& e) {
        print(err, me + QStringLiteral(": ") + e.message + u'\n' +
                       Messages::tr("Try \"zeltoedit-batch --help\" for more.") + u'\n');
        return kExitUsage;
    }
    // For apply, item i points at the listing's entry i; this holds because p.files was filled
    // from listing.files in the same order, and listing stays alive through runAll.
    for (qsizetype i = 0; i < p.files.size(); ++i)
        items.push_back(
            {p.files[i], p.job.command == Command::Apply ? &listing.files[std::size_t(i)] : nullptr});

    const int threads = p.threads > 0 ? p.threads : std::max(1, QThread::idealThreadCount());
    // No progress line when quiet or when standard error is not a terminal, such as a log file.
    ProgressLine progress(err, !p.quiet && isatty(fileno(err)), items.size());
    // The plain listing has no header line; the normal one starts with a header built from the
    // selection.
    if (p.job.command == Command::List && !p.job.plain)
        print(out, headerLine(p.job.selection) + u'\n');
    const RunTotals totals = runAll(
        p.job, items, threads,
        [&](std::size_t i, const FileOutcome& o) {
            // The progress line is erased first so the message starts on a clean line; the message
            // reports that the file was left as it was.
            if (o.error) {
                progress.clear();
                print(
                    err,
                    Messages::tr("%1: %2: %3; the file is left as it was").arg(me, items[i].path, *o.error) +
                        u'\n');
            }
            if (!o.output.isEmpty()) {
                progress.clear();
                // Written as raw bytes, since the output is already encoded.
                std::fwrite(o.output.constData(), 1, std::size_t(o.output.size()), out);
            }
        },
        [&](const RunTotals& t, double seconds) { progress.update(t, seconds); });
    // Flushed before the summary goes to standard error, so the two streams are not printed out of
    // order.
    std::fflush(out);
    progress.clear();
    if (!p.quiet) {
        // Files counted as listed exclude failures: 10 files with 1 failed report 9. For the
        // writing commands, 10 files with 3 changed and 1 failed report 6 left as they were.
        if (p.job.command == Command::List)
            print(err, Messages::tr("%1 texts listed from %2 files, %3 failed.")
                               .arg(totals.texts)
                               .arg(totals.files - totals.failed)
                               .arg(totals.failed) +
                           u'\n');
        else
            print(err,
                  (p.job.dryRun
                       ? Messages::tr("Dry run, nothing written: %1 files would change, %2 would stay as "
                                      "they are, %3 failed; %4 texts would change, %5 would be erased.")
                       : Messages::tr("%1 files changed, %2 left as they were, %3 failed; %4 texts "
                                      "changed, %5 erased."))
                          .arg(totals.changedFiles)
                          .arg(totals.files - totals.changedFiles - totals.failed)
                          .arg(totals.failed)
                          .arg(totals.textsChanged)
                          .arg(totals.textsErased) +
                      u'\n');
    }
    std::fflush(err);
    // A single failed file turns the whole run into kExitFileFailed, even when every other file
    // went well.
    return totals.failed > 0 ? kExitFileFailed : kExitOk;
}

} // namespace batch
