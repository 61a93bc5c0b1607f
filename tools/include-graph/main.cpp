// include-graph: prints which source folder includes which, and fails when the folders do
// not include downward only.
//
//   include-graph [source-root]
//
// Rules (the README's code map):
//   - platform/ includes no other folder;
//   - the library folders (core, hostlink, playback, effects, ui, platform) include none of
//     tools/, bench/, tests/ and fuzz/, and no circle of includes runs through them;
//   - bench/ and tools/ do not include tests/.
// The one owner header, core/form_main.h, is the exception the design allows: including it,
// and its own includes of the subsystems' state records, are left out of the graph.
// Exit status: 0 when every rule holds, 1 when one is broken, 2 when the root cannot be read.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "tools/tool_args.h"

namespace {

const char kUsage[] =
    "usage: include-graph [SOURCE_ROOT]\n"
    "  Prints which source folder includes which (SOURCE_ROOT: the folder that holds core/,\n"
    "  by default the current one) and fails when the folders do not include downward only\n"
    "  (the README's code map).\n"
    "  Exit status: 0 every rule holds, 1 one is broken, 2 wrong arguments or no source root.\n";

const QStringList kLibraryFolders = {"platform", "core", "hostlink", "playback", "effects", "ui"};
const QStringList kTopFolders = {"tools", "bench", "tests", "fuzz"};
const QString kOwnerHeader = "core/form_main.h";

struct Edge {
  QString from;  // including folder
  QString to;    // included folder
  bool operator<(const Edge& o) const { return from != o.from ? from < o.from : to < o.to; }
};

// Folder -> included folder -> one example "file: include" per edge, and the count of includes.
struct Graph {
  std::map<Edge, std::pair<int, QString>> edges;
  std::map<QString, std::set<QString>> next;
};

bool IsKnownFolder(const QString& f) {
  return kLibraryFolders.contains(f) || kTopFolders.contains(f);
}

Graph ReadGraph(const QString& root) {
  Graph g;
  static const QRegularExpression include(R"(^\s*#\s*include\s*"([^"]+)\")");
  for (const QString& folder : kLibraryFolders + kTopFolders) {
    QDirIterator it(root + "/" + folder, {"*.h", "*.cpp"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      const QString rel = QDir(root).relativeFilePath(path);
      if (rel == kOwnerHeader) continue;  // the owner composes every subsystem's record
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) continue;
      QTextStream in(&file);
      while (!in.atEnd()) {
        const QRegularExpressionMatch m = include.match(in.readLine());
        if (!m.hasMatch()) continue;
        const QString target = m.captured(1);
        if (target == kOwnerHeader) continue;  // anyone may reach the owner
        const QString to = target.section('/', 0, 0);
        if (!target.contains('/') || to == folder || !IsKnownFolder(to)) continue;
        auto& e = g.edges[{folder, to}];
        if (e.first++ == 0) e.second = rel + ": " + target;
        g.next[folder].insert(to);
      }
    }
  }
  return g;
}

// A circle of folder includes, as the list of folders around it; empty when there is none.
QStringList FindCircle(const Graph& g) {
  std::map<QString, int> state;  // 0 new, 1 on the path, 2 done
  QStringList path;
  QStringList found;
  std::function<bool(const QString&)> visit = [&](const QString& f) {
    state[f] = 1;
    path << f;
    auto it = g.next.find(f);
    if (it != g.next.end()) {
      for (const QString& t : it->second) {
        if (state[t] == 1) {
          found = path.mid(path.indexOf(t)) << t;
          return true;
        }
        if (state[t] == 0 && visit(t)) return true;
      }
    }
    path.removeLast();
    state[f] = 2;
    return false;
  };
  for (const QString& f : kLibraryFolders + kTopFolders)
    if (state[f] == 0 && visit(f)) return found;
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc > 1 && argv[1][0] == '-')
    return tool_args::Refuse("include-graph", QString("unknown option %1").arg(argv[1]));
  if (argc > 2)
    return tool_args::Refuse("include-graph", QString("unexpected argument %1").arg(argv[2]));
  const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
  if (!QDir(root + "/core").exists()) {
    std::fprintf(stderr, "include-graph: %s is not the source root\n", qPrintable(root));
    return 2;
  }
  const Graph g = ReadGraph(root);
  int broken = 0;
  auto fail = [&](const QString& text) {
    std::printf("BROKEN: %s\n", qPrintable(text));
    ++broken;
  };
  for (const auto& [edge, info] : g.edges) {
    std::printf("%-9s -> %-9s %3d  (%s)\n", qPrintable(edge.from), qPrintable(edge.to), info.first,
                qPrintable(info.second));
    if (edge.from == "platform") fail("platform/ is the bottom and includes " + edge.to + "/");
    if (kLibraryFolders.contains(edge.from) && kTopFolders.contains(edge.to))
      fail(edge.from + "/ includes the top folder " + edge.to + "/");
    if ((edge.from == "bench" || edge.from == "tools") && edge.to == "tests")
      fail(edge.from + "/ includes tests/");
  }
  const QStringList circle = FindCircle(g);
  if (!circle.isEmpty()) fail("circle " + circle.join(" -> "));
  if (broken == 0) std::printf("folders include downward only\n");
  return broken == 0 ? 0 : 1;
}
