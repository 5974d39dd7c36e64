// The library and stock media download commands.
#include "account/download_rules.hpp"
#include "account/library.hpp"
#include "account/stock.hpp"
#include "app/paths.hpp"
#include "assets/local_scope.hpp"
#include "commands/blocking.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"
#include "util/utf8.hpp"

namespace kavra::commands {
namespace {

// Downloads library sounds and stock media, and searches for the latter. A download first has its
// address checked against a host list, then finds its folder, fetches with progress events, and
// opens the finished file to the asset scope before answering its path. The id from the page is
// used only to label those events, so the page can tell parallel downloads apart.
ipc::CommandResult library_fetch(const ipc::CommandRequest&, const ipc::Args& args) {
  std::string id = args.string("id");
  account::LibraryRequest request{args.string("url"), args.string("sha256"), args.u64("size")};
  // The address is refused before any folder is looked up.
  if (auto name = account::library_file_name(request.url, account::library_hosts()); !name)
    return std::unexpected(name.error());
  return guarded("Something went wrong while downloading the sound (", [&]() -> ipc::CommandResult {
    auto cache = paths::app_cache_dir();
    if (!cache) return std::unexpected(cache.error());
    // This borrows id and request by reference, so it may be called only while the fetch below is
    // running.
    auto progress = [&](uint64_t held) {
      Json payload = Json::object();
      payload["id"] = id;
      payload["done"] = held;
      // The total is the size the caller stated in the request, not a figure learned during the
      // download.
      payload["total"] = request.size;
      events::emit("library-download", payload);
    };
    auto path = account::fetch_library_sound(request, *cache / "library", account::library_hosts(), progress);
    if (!path) return std::unexpected(path.error());
    (void)assets::allow_asset_file(*path);
    // The result of opening the file to the asset scope is dropped on purpose, so the path is
    // answered even if that step fails.
    return lossy_utf8(path->string());
  });
}

ipc::CommandResult stock_search(const ipc::CommandRequest&, const ipc::Args& args) {
  std::string api = args.string("api");
  std::string kind = args.string("kind");
  // Only the outer shape is checked here: an object passes with whatever fields it holds, and a
  // list or a plain string is refused.
  Json params = args.record<Json>("params", [](const Json& v) -> std::expected<Json, std::string> {
    if (!v.is_object()) return std::unexpected("expected an object");
    return v;
  });
  // The match is exact, so "videos" passes while "Videos" or "video" is refused before any search
  // is made.
  if (kind != "videos" && kind != "photos") return std::unexpected(account::kUnknownStockKind);
  return guarded("Something went wrong while searching stock media (", [&]() -> ipc::CommandResult {
    auto answer = account::search_stock(api, kind, params);
    if (!answer) return std::unexpected(answer.error());
    return *answer;
  });
}

ipc::CommandResult stock_download(const ipc::CommandRequest&, const ipc::Args& args) {
  std::string id = args.string("id");
  std::string url = args.string("url");
  std::string file_name = args.string("fileName");
  // Both checks answer before any folder is looked up.
  if (auto name = account::stock_file_name(url, file_name, account::stock_hosts()); !name)
    return std::unexpected(name.error());
  return guarded("Something went wrong while downloading the stock file (", [&]() -> ipc::CommandResult {
    auto videos = paths::user_dir("VIDEOS");
    if (!videos) return std::unexpected(videos.error());
    // Unlike the library's progress, the total comes from the progress report, because this
    // request carries no size.
    auto progress = [&](const account::StockProgress& p) {
      Json payload = Json::object();
      payload["id"] = id;
      payload["done"] = p.done;
      payload["total"] = p.total;
      events::emit("stock-download", payload);
    };
    // Stock files go under the user's videos folder, not the cache. The address and name passed
    // here are the ones checked above.
    auto path = account::fetch_stock_file(url, file_name, *videos / "Kavra" / "Stock", account::stock_hosts(), progress);
    if (!path) return std::unexpected(path.error());
    (void)assets::allow_asset_file(*path);
    return lossy_utf8(path->string());
  });
}

const ipc::CommandRegistration registration{{"library_fetch", library_fetch}, {"stock_download", stock_download},
                                               {"stock_search", stock_search}};

}  // namespace
}  // namespace kavra::commands
