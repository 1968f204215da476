// The command tree: the top-level command, its global options and the 42
// subcommands in their fixed order. The help texts are fixed here, not taken
// from the catalogues, so that --lang never changes them.
#include "gw/cli/run.h"

namespace gw::cli {

namespace {

// Builds a leaf command from its texts and arguments. subcommand_required and help_when_empty keep
// their false defaults, so a command with children must set them itself, as spec does below.
CommandSpec command(std::string name, std::string about, std::vector<ArgSpec> args, std::string long_paragraph = {}) {
  CommandSpec c{.name = std::move(name), .about = std::move(about), .args = std::move(args)};
  // The long text repeats the short one above the extra paragraph, because --help shows long_about
  // in place of about. It reads c.about since the parameter has already been moved from. Without a
  // paragraph long_about stays empty and --help falls back to about.
  if (!long_paragraph.empty()) c.long_about = c.about + "\n\n" + long_paragraph;
  return c;
}

// The project folder, last among the positional arguments so that it can
// always be left out.
ArgSpec project_path() { return {.id = "path", .positional = true, .type = ValueType::Path, .default_value = "."}; }

// Appends to the root's list in call order and touches nothing else on the root. In each entry an
// option without a default has no value when left out, which lets the code that reads it tell "not
// given" from a given value.
void add_cli_subcommands(CommandSpec& root) {
  std::vector<CommandSpec>& subs = root.subcommands;
  subs.push_back(command("app", "画面をこの機械のブラウザで開く（デスクトップ版の入っていない環境向け）",
                         {project_path(), {.id = "start", .flag = true, .help = "フォルダを選ぶ入口から始める"}}));
  // The default host is the loopback address, so other machines can connect only if the user names
  // another host. Port 0 asks the operating system for a free port. Writing stays off unless
  // --allow-writes is typed; that spelling comes from the id, with the underscore turned into a
  // hyphen.
  subs.push_back(
      command("serve", "画面と API をこの機械の中で開く（Tauri・ブラウザ・携帯・クラウドの共通の口）",
              {project_path(),
               {.id = "host", .default_value = "127.0.0.1", .help = "待ち受ける相手。既定は自分の機械の中だけ"},
               {.id = "port", .type = ValueType::U16, .default_value = "0", .help = "番号。0 なら空いているものを使う"},
               {.id = "token", .default_value = "", .help = "合言葉。省略すると起動時に作る"},
               {.id = "allow_writes",
                .flag = true,
                .help = "書き込みを伴う操作（adopt / init / accept / approve / 盤の保存）を許す"}}));
  subs.push_back(command("mcp", "作業場の AI に接続する（MCP・stdio）。Cowork や Codex から呼ぶ", {project_path()}));
  subs.push_back(
      command("behavior", "今回、中身が変わったものを名前で並べる（黙った挙動変更の検出）", {project_path()}));
  // The required task must precede the folder because positionals fill in order: with one value,
  // that value is the task and the path is ".".
  subs.push_back(command("start", "仕事を開く（守るべき契約と作業札の番号を返す。書き始める前に）",
                         {{.id = "task", .positional = true, .required = true, .help = "やること"}, project_path()}));
  // The id is checked as a signed 64-bit decimal while parsing, so finish abc ends as a usage
  // error with status 2 before any ticket is looked up.
  subs.push_back(
      command("finish", "仕事を閉じる（通らなければ閉じず、この仕事が増やした違反だけを返す）",
              {{.id = "id", .positional = true, .type = ValueType::I64, .required = true, .help = "作業札の番号"},
               project_path()}));
  subs.push_back(command("tasks", "閉じていない作業札の一覧", {project_path()}));
  // agents has no default, so leaving it out means no limit was given, whereas wave falls back to
  // 1 because batches are counted from 1. Defaults are written as text even for numeric types,
  // since parsed values are kept as strings.
  subs.push_back(
      command("plan", "仕事を、同時に走らせてよい束に分ける（互いに素であることを確かめて配る）",
              {project_path(),
               {.id = "agents", .type = ValueType::U64, .help = "1 つの束に入れる上限"},
               {.id = "emit", .help = "編成ファイルを吐く（いまは docker-agent のみ）"},
               {.id = "wave", .type = ValueType::U64, .default_value = "1", .help = "何番目の束を吐くか（1 から）"},
               {.id = "model",
                .default_value = "anthropic/claude-opus-4-5",
                .help = "使う模型の名前。編成ファイルにそのまま入る"},
               {.id = "record", .flag = true, .help = "配った持ち分を台帳に記録する（帰属がこれで確実になる）"}}));
  // One command serves two steps: without --design it prints the material for the AI to design
  // from, and with the returned file it builds the foundation. design has no default so that the
  // two can be told apart.
  subs.push_back(command(
      "found", "**創業する。** 作りたいことを一言で渡すと、AI が設計する材料を出す",
      {{.id = "intent", .positional = true, .required = true, .help = "何を作りたいか（あなたの言葉で一言）"},
       project_path(),
       {.id = "name", .help = "作るものの名前（省略するとフォルダ名）"},
       {.id = "design", .type = ValueType::Path, .help = "AI が返した設計（TOML のファイル）。渡すと土台を作る"}}));
  // template and can are required though they are options, so their order on the line is free. can
  // must appear at least once and takes one value each time: --can pay --can refund gives a list
  // of two.
  subs.push_back(command(
      "new", "**白紙から始める。** 作りたいものとできることを渡すと、組織ごと起こす（型と分け方を自分で決める人向け）",
      {{.id = "name", .positional = true, .required = true, .help = "作るものの名前"},
       project_path(),
       {.id = "about", .default_value = "", .help = "何をするものか（1〜2 行。**あなたの言葉で**）"},
       {.id = "template", .required = true, .help = "アーキテクチャ型の id（`gantrywell templates` で一覧）"},
       {.id = "can",
        .required = true,
        .repeatable = true,
        .help = "できること。1 つが 1 つの持ち分になる。複数指定できる"},
       {.id = "src", .default_value = "src", .help = "ソースの根（既定 src。直下に置くなら空文字）"},
       {.id = "ext", .default_value = "ts", .help = "入口ファイルの拡張子"}}));
  subs.push_back(
      command("emit", "**制約ファイルを置く。** 着任を呼べない道具にも、その場所の約束を届ける",
              {project_path(), {.id = "check", .flag = true, .help = "置かずに、古いものがあるかだけ確かめる"}}));
  // Each repeat of --supersedes is a single U32 number, so replacing decisions 3 and 5 is written
  // --supersedes 3 --supersedes 5. Taking one value per occurrence keeps the options from
  // swallowing the folder that may follow.
  subs.push_back(command(
      "decided", "**決めたことを 1 行残す。** 場所は道具が決める。あなたは道を打たない",
      {{.id = "what", .positional = true, .required = true, .help = "何を決めたか（1 行）"},
       project_path(),
       {.id = "why", .required = true, .help = "なぜそう決めたか。**次に来る者が読むのはここ**"},
       {.id = "about", .repeatable = true, .help = "どの名前についてか（関数・型・定数）。複数可"},
       {.id = "supersedes", .type = ValueType::U32, .repeatable = true, .help = "置き換える前の決定の番号。複数可"},
       {.id = "region", .help = "どの持ち分か（省略すると、開いている作業札の持ち分）"},
       {.id = "deadend",
        .flag = true,
        .help = "**行き止まりとして残す** —— 試して駄目だった記録。次に来る者が同じ失敗を再演しないために"}}));
  // Only the next step is required. done may repeat, and its help asks for one to three lines, a
  // limit that this table does not express.
  subs.push_back(command("park", "**手を止めて申し送りを残す。** 札は開いたまま。次に来る者へそのまま渡る",
                         {{.id = "next", .positional = true, .required = true, .help = "次の一手（1 行）"},
                          project_path(),
                          {.id = "done", .repeatable = true, .help = "ここまで出来たこと（1〜3 行、繰り返し可）"},
                          {.id = "region", .help = "どの持ち分か（省略すると、開いている作業札の持ち分）"}}));
  // paths takes every remaining positional value, so a trailing folder would be read as one more
  // file. That is why this entry declares the option --path and does not use project_path(). The
  // ids paths and path differ by one letter, and values are looked up by id, so mixing them up
  // reads the wrong argument.
  subs.push_back(command("context", "**書く直前に呼ぶ。** これから触る場所について、いま知っておくべきことだけ",
                         {{.id = "paths",
                           .positional = true,
                           .required = true,
                           .repeatable = true,
                           .help = "これから触るファイル（複数可）"},
                          {.id = "path", .type = ValueType::Path, .default_value = "."}}));
  // The region comes before the folder but may be left out. To name a folder the region must be
  // given as well: assign . sets the region to "." and leaves the path at its default.
  subs.push_back(
      command("assign", "**一人ぶんの辞令**を出す（持ち分の外を渡さない。エージェントを配るときはこれ）",
              {{.id = "region",
                .positional = true,
                .default_value = "",
                .help = "持ち分の名前（`gantrywell plan` が出す）。省略すると一覧を出す"},
               project_path(),
               {.id = "task", .default_value = "", .help = "やらせたい作業"},
               {.id = "ticket", .flag = true, .help = "作業札も同時に開く（番号が辞令に載り、`finish` で閉じる）"}}));
  {
    // Built as a local first because it needs children of its own, which the helper does not take.
    CommandSpec spec = command("spec", "仕様の版を扱う（原本は残し、その下に版を積む）", {});
    // The two settings cover different cases: a bare spec prints the help page with status 2,
    // while spec --json has an argument but no subcommand and gets the short error.
    spec.subcommand_required = true;
    spec.help_when_empty = true;
    spec.subcommands.push_back(
        command("show", "いま有効な仕様と、その指紋を出す（版を積む前に必ず読む）", {project_path()}));
    spec.subcommands.push_back(command("log", "版の一覧。いつ・誰が・なぜ・何が変わったか", {project_path()}));
    spec.subcommands.push_back(command(
        "why", "この約束はいつ・なぜ入ったのか",
        {{.id = "needle", .positional = true, .required = true, .help = "探す語（規則の名前でも、条項の一部でもよい）"},
         project_path()}));
    // All input but the folder is named, so several long texts cannot be swapped by position.
    // based_on is typed --based-on. The long name lets --remove be repeated once per clause while
    // the values are still read under the id removes.
    spec.subcommands.push_back(
        command("propose", "版を積む（AI からの提言。根拠が要る）",
                {{.id = "title", .required = true, .help = "一行の見出し"},
                 {.id = "why", .required = true, .help = "なぜ変えるのか。**非エンジニアが読んで分かる平文で**"},
                 {.id = "based_on", .required = true, .help = "読んだ仕様の指紋（`gantrywell spec show` が出す）"},
                 {.id = "evidence", .repeatable = true, .help = "根拠の在り処。測定結果・違反・失敗。複数可"},
                 {.id = "removes",
                  .repeatable = true,
                  .help = "消す条項の id。**足すのは自由、消すのは名指しが要る**",
                  .long_name = "remove"},
                 project_path()}));
    // This accept takes in a hand-edited spec as a version and needs a reason; the top-level
    // accept re-records the baseline. They share a name at different levels, so dispatch has to
    // look at the whole path and not at the last name alone.
    spec.subcommands.push_back(command("accept", "手で直した仕様を版として受け取る（人間の道。理由だけでよい）",
                                       {{.id = "why", .required = true, .help = "なぜ変えたのか"}, project_path()}));
    // version is a positional here, so its id does not collide with the --version option, which
    // belongs to the top level. The reason is required as it is for the other commands that add a
    // version.
    spec.subcommands.push_back(command(
        "revert", "版を取り消す（消さない。「戻す」版を積む）",
        {{.id = "version", .positional = true, .type = ValueType::U32, .required = true, .help = "取り消す版の番号"},
         {.id = "why", .required = true},
         project_path()}));
    // The finished command is moved into the list, so children and settings must be in place
    // before this line.
    subs.push_back(std::move(spec));
  }
  // Both options carry the category as their value, so they are not flags: a bare --dismiss is a
  // usage error.
  subs.push_back(command("decide", "いま手を止めるべきかを判断する（戻せない変更のときだけ、しかも控えめに）",
                         {project_path(),
                          {.id = "dismiss", .help = "この分類を「このまま進む」と答える（3 回で通知のみに降格）"},
                          {.id = "unmute", .help = "降格を解いて、また言わせる"}}));
  // Two required positionals come before the folder, so a folder can only be the third value.
  subs.push_back(command("conflict", "2 つの枝を名前の単位で突き合わせる（git が黙って通す衝突を見る）",
                         {{.id = "a", .positional = true, .required = true, .help = "枝・タグ・コミットのどれでもよい"},
                          {.id = "b", .positional = true, .required = true},
                          project_path()}));
  subs.push_back(
      command("diverged", "写して片方だけ直した関数を探す（同じ形で、中の判断だけが違うもの）", {project_path()}));
  subs.push_back(command("past", "一つの名前の来歴を台帳から引く（誰が・いつ・なぜ変えたか）",
                         {{.id = "symbol", .positional = true, .required = true, .help = "名前（関数・型・定数）"},
                          project_path(),
                          {.id = "file", .help = "ファイルを絞る"},
                          {.id = "limit", .type = ValueType::U64, .default_value = "20"}}));
  // The only top-level command whose argument list is empty: templates . is refused as an
  // unexpected argument, though the global options still work.
  subs.push_back(command("templates", "使えるアーキテクチャ型を並べる", {}));
  subs.push_back(command("fit", "いまのコードがどの型にどれだけ収まるかを測る", {project_path()}));
  subs.push_back(command(
      "adopt", "アーキテクチャ型を採用する（設計書を型から起こす）",
      {{.id = "template", .positional = true, .required = true, .help = "型の id（`gantrywell templates` で一覧）"},
       project_path(),
       {.id = "name"}}));
  // The kind is free text as far as parsing goes; the examples in its help are not a closed list
  // that the parser checks.
  subs.push_back(command("place", "新しいものをどこに置き、何を使ってよいかを出す（AI に書かせる前に渡す）",
                         {{.id = "kind",
                           .positional = true,
                           .required = true,
                           .help = "作るものの種類（画面 / 操作 / 業務データ / 通信 / 部品 / 道具 など）"},
                          {.id = "name", .positional = true, .required = true, .help = "名前"},
                          project_path()}));
  subs.push_back(command("init", "仕様原本の初稿を作る", {project_path(), {.id = "name", .help = "プロジェクト名"}}));
  subs.push_back(command("scan", "構造だけを見る（仕様原本を使わない）", {project_path()}));
  // Status 1 reports violations, while usage errors end with status 2, so a script can tell a
  // failed check from a mistyped command.
  subs.push_back(command(
      "check", "仕様原本と照合する。違反があれば終了コード 1。",
      {project_path(),
       {.id = "held", .flag = true, .help = "**据え置いている課題を名指しする。** 導入時からある分を 1 件ずつ"}}));
  subs.push_back(command("report", "画面を 1 枚の HTML として書き出す",
                         {project_path(), {.id = "out", .type = ValueType::Path, .help = "出力先"}}));
  subs.push_back(command("view", "画面用のデータを出す（GUI と同じ内容）", {project_path()}));
  subs.push_back(command("timeline", "これまでの観測を並べて見る",
                         {project_path(), {.id = "limit", .type = ValueType::U64, .default_value = "20"}}));
  // The short help is repeated as the first paragraph of the long one, because the full help page
  // shows long_help in place of help; edit both together. value_name makes the page read --hook
  // <VENDOR> where the id alone would give <HOOK>.
  subs.push_back(command("gate", "コミット前の検査。新しく壊れたものがあれば終了コード 1",
                         {{.id = "hook",
                           .help = "**門として答える。** 作業場が道具を呼ぶ直前に、標準入力で渡してくる。",
                           .long_help = "**門として答える。** 作業場が道具を呼ぶ直前に、標準入力で渡してくる。\n\n"
                                        "AI が Gantrywell を呼ばなくても、作業場の側が呼ぶ。 いま話せるのは `claude`。",
                           .value_name = "VENDOR"},
                          project_path()}));
  // The last argument is the extra paragraph for --help; the adjacent literals join into one
  // string, so the space at the end of the first is needed.
  subs.push_back(command(
      "brief", "**配達。** いま生きている決定と、正当化の内訳を渡す",
      {{.id = "hook", .help = "作業場として答える。いま話せるのは `claude`。", .value_name = "VENDOR"}, project_path()},
      "門は止めるときにしか喋らない。こちらは書き始める前に渡す。 "
      "作業場がセッションの頭と、**文脈を畳んだ直後**に呼ぶ。"));
  subs.push_back(command(
      "pulse", "**脈。** いま止まっているものを、人が話すたびに渡す",
      {{.id = "hook", .help = "作業場として答える。いま話せるのは `claude`。", .value_name = "VENDOR"}, project_path()},
      "止めるべきものが無ければ何も言わない。"));
  // Command names are used as written, so this one carries its hyphen itself; the change from
  // underscore to hyphen applies to option ids.
  subs.push_back(command(
      "install-hooks", "git のコミット前フックに Gantrywell を仕掛ける",
      {{.id = "agent",
        .help = "**AI の作業場に門を仕掛ける。** いま話せるのは `claude`。",
        .long_help = "**AI の作業場に門を仕掛ける。** いま話せるのは `claude`。\n\n"
                     "git のフックはコミットのとき。こちらは**書く瞬間**に効く。",
        .value_name = "VENDOR"},
       {.id = "user",
        .flag = true,
        .help = "**この機械のどのセッションでも効くようにする。**",
        .long_help = "**この機械のどのセッションでも効くようにする。**\n\n"
                     "企画のフォルダに置くと、そのフォルダを作業場として開いた ときにしか効かない。"
                     "別の場所から触られると読まれもしない。"},
       project_path()}));
  // The default caps how far back the walk goes, so a longer history is measured in full only when
  // --max-commits is raised.
  subs.push_back(
      command("history", "git 履歴から「実際にいくら掛かってきたか」を測る",
              {project_path(),
               {.id = "max_commits", .type = ValueType::U64, .default_value = "20000", .help = "遡る最大コミット数"}}));
  subs.push_back(command("approve", "いまの設計書を承認する（人間だけが行う操作）", {project_path()}));
  subs.push_back(command("accept", "いまの状態を「既知」として記録し直す（基準線の更新）", {project_path()}));
  subs.push_back(command("contract", "AI に渡す作業契約を出力する",
                         {project_path(), {.id = "task", .default_value = "", .help = "やらせたい作業"}}));
  subs.push_back(
      command("doctor", "**往診。** いま、この機械で効いているかを確かめる", {project_path()},
              "この道具の成果は沈黙です。沈黙は、効いているときと仕掛かっていない ときで同じ形をしています。ここはその "
              "2 つを分けて出します。 **見るだけです。何も書き換えません。**"));
  // base has no default, and leaving it out means the governance differences are not shown. --init
  // takes the forge's name as its value and makes the command write the CI file and end, in place
  // of running the checks.
  subs.push_back(
      command("ci", "**サーバの検め。** CI で走らせます —— ここは誰も迂回できません",
              {project_path(),
               {.id = "base", .help = "比べる枝（例: origin/main）。無いと統治の差分は見られません"},
               {.id = "github", .flag = true, .help = "GitHub Actions の注記形式で出す"},
               {.id = "init", .help = "CI の設定ファイルを書いて終わる（いまは github だけ）", .value_name = "FORGE"}},
              "統治のファイル（設計原本・錠前・基準線・決定）が枝の中で動かされて "
              "いないかを名指しし、版の連なりと照合を検めます。 **読むだけです。直しも承認もしません** —— "
              "承認は人の仕事です。"));
  // --limit defaults to 20 as in past and timeline, but each declares its own copy, so changing
  // one leaves the others alone.
  subs.push_back(command("stopped", "**止めた記録。** 何を止め、何と衝突し、どう直ったかを 1 件ずつ",
                         {{.id = "limit", .type = ValueType::U64, .default_value = "20", .help = "何件まで出すか"},
                          {.id = "open", .flag = true, .help = "まだ直っていないものだけ"},
                          project_path()},
                         "この道具の成果は「何も起きないこと」です。だから、止めた分だけを残します。"));
  // The flag is typed --dry-run and is off by default, so a plain connect does write the settings.
  subs.push_back(
      command("connect", "この機械の AI に Gantrywell をつなぐ（設定は自動で書きます）",
              {{.id = "dry_run", .flag = true, .help = "何が起きるかだけ見る（1 バイトも書かない）"}, project_path()},
              "つないだあとは、AI が Gantrywell に直接聞きます。 あなたが指示文をコピーして貼る必要はありません。"));
}

CommandSpec build_cli_command() {
  CommandSpec root;
  root.name = "gantrywell";
  // Declared on the root as global, so the subcommands accept it without listing it. A subcommand
  // should not reuse the ids json or lang for something else.
  root.args.push_back({.id = "json", .flag = true, .global = true, .help = "機械可読な JSON で出力する"});
  // No default is set, so the absence of --lang can be seen and the environment's setting used
  // instead.
  root.args.push_back({.id = "lang",
                       .global = true,
                       .help = "言葉（en / ja / zh / de / ko）。省略すると環境の設定に従う",
                       .value_name = "LANG"});
  add_cli_subcommands(root);
  // Together these make a bare gantrywell print the help page with status 2, and a call with
  // global options alone report the missing subcommand.
  root.subcommand_required = true;
  root.help_when_empty = true;
  root.about = "Keep development aligned with the spec of record";
  root.version = std::string(kVersion);
  return root;
}

}  // namespace

const CommandSpec& cli_command() {
  // Built on the first call, which C++ makes thread-safe for a local static, and kept until the
  // program ends, so callers may hold the reference. It is const because every caller shares the
  // one tree.
  static const CommandSpec root = build_cli_command();
  return root;
}

}  // namespace gw::cli
