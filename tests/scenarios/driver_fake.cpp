// The scenario suite's driver for the fake backend: input fires the same callbacks a
// real click would, and the world is the fake's file system on drive C:.
#include "core/state.h"
#include "tests/support/fake/fake.h"
#include "tests/scenarios/driver.h"
#include "ui/ui.h"

#include <algorithm>
#include <stdexcept>

namespace scenarios {
namespace {

// Each UTF-16 unit is cut down to one char, so only ASCII names come out readable; it serves only
// the error text of fail.
std::string narrow(const Text& text) { return std::string(text.begin(), text.end()); }

// Any step that names a window, control, menu item or file that is not there ends the scenario
// with this exception, carrying the name.
[[noreturn]] void fail(const std::string& what, const Text& name) {
    throw std::runtime_error("fake driver: " + what + ": " + narrow(name));
}

class FakeDriver : public Driver {
public:
    // The prompt program is set before any window exists. The fake is reset before the work folder
    // is made, so the folder and the current folder belong to the fresh state every scenario
    // starts from.
    FakeDriver() {
        core::prompt_program = u"cmd.exe";
        fake::reset();
        fake::make_folder(work);
        platform::set_current_folder(work);
    }

    // The program is ended before the reset, so its close handlers still find the fake's windows
    // and files; the reset then leaves nothing for the next driver.
    ~FakeDriver() override {
        platform::end_program();  // the windows' own close handlers run, as on any end
        fake::reset();
    }

    Text work_folder() override { return work; }
    void make_folder(const Text& path) override { fake::make_folder(path); }
    void write_file(const Text& path, const std::string& bytes) override { fake::put_file(path, bytes); }
    std::optional<std::string> read_file(const Text& path) override { return fake::file_bytes(path); }
    // Windows' rules: no run bit.
    void make_runnable(const Text&) override {}
    void make_unwritable(const Text& path) override { fake::make_unwritable(path); }
    void make_unreadable_folder(const Text& path) override { fake::make_unenterable(path); }
    // C: is the fake's only drive at the start, and its root can be written.
    std::optional<Text> writable_drive_root() override { return u"C:\\"; }

    // Drive D is added to the fake only when a scenario asks for it, with the flag false, and its
    // name is given without a trailing backslash.
    std::optional<Text> unreadable_drive() override {
        fake::add_drive(u'D', false);
        return u"D:";
    }

    // The compiler is only a file with a fixed two-byte content; nothing runs it, and its launches
    // are read from the fake's record.
    void install_compiler(const Text& path) override { fake::put_file(path, "MZ"); }

    // The expected count is not used: the fake's launch record is read as it stands, with no
    // waiting.
    std::vector<Launch> compiler_launches(std::size_t) override { return launches(false); }
    std::vector<Launch> prompt_launches() override { return launches(true); }

    void start() override { ui::start_program(); }
    void start_with(const std::vector<Text>& arguments) override {
        fake::set_program_arguments(arguments);
        start();
    }

    // Form1's menu titles are searched in order, and the first item with the caption is clicked. A
    // title with the right caption but no such item does not stop the search, so a later title
    // with the same caption is still tried.
    void choose_menu(const Text& title, const Text& item) override {
        for (const auto& menu_title : window(u"Form1")->menu) {
            if (menu_title.caption != title) continue;
            for (const auto& menu_item : menu_title.items)
                if (menu_item.caption == item) return fake::fire(menu_item.click);
        }
        fail("no menu item", title + u" / " + item);
    }

    // control_of throws unless the named control is a button, so a click never reaches a control
    // of another kind.
    void press(const Text& window_name, const Text& button) override {
        platform::Control* control = control_of(window_name, button, platform::ControlKind::button);
        fake::fire(control->click);
    }

    // The text is replaced whole, and no callback is fired for the change.
    void type_text(const Text& window_name, const Text& box, const Text& text) override {
        control_of(window_name, box, platform::ControlKind::text_box)->text = text;
    }

    // As a user's pick does, the new drive is in place before the list's change handler runs.
    void pick_drive(const Text& window_name, const Text& drive) override {
        platform::Control* list = control_of(window_name, u"Drive1", platform::ControlKind::drive_list);
        list->drive = drive;
        fake::fire(list->change);
    }

    void open_folder(const Text& window_name, const Text& folder) override {
        platform::Control* list = control_of(window_name, u"Dir1", platform::ControlKind::folder_list);
        // As the real lists do: a folder that cannot be read is refused, the list stays.
        if (!platform::set_folder_path(list, folder)) {
            // The failure is read straight after the refusal, before the handler can cause another
            // one, and it is handed to the refused handler unchanged. With no refused handler the
            // refusal passes silently, and in either case change is not fired.
            const platform::Failure why = platform::last_failure();
            if (list->refused) fake::fire([&] { list->refused(folder, why); });
            return;
        }
        fake::fire(list->change);
    }

    // select checks that the file is in the list and sets the selection; only then is the click
    // fired.
    void click_file(const Text& window_name, const Text& name) override { fake::fire(select(window_name, name)->click); }

    void double_click_file(const Text& window_name, const Text& name) override {
        platform::Control* list = select(window_name, name);
        // A double click first delivers the click, so the selection handler runs before the
        // double-click handler, as with a real list.
        fake::fire(list->click);
        fake::fire(list->dblclick);
    }

    void close_box(const Text& window_name) override { platform::close_window(window(window_name)); }
    void resize_by(const Text& window_name, int dx, int dy) override { fake::resize_by(window(window_name), dx, dy); }

    // What the keys do to each kind of control, as Windows' own controls take them.
    void press_key(const Text& window_name, const Text& name, Key key) override {
        // focus_on brings the window to the front and gives the control the focus before the key
        // is applied, whatever kind the control is.
        platform::Control* control = focus_on(window_name, name);
        switch (control->kind) {
            case platform::ControlKind::button:
                if (key == Key::enter || key == Key::space) fake::fire(control->click);
                break;
            case platform::ControlKind::file_list: move_in_list(control, key); break;
            case platform::ControlKind::text_box:
                // In a text box only Space and Enter add anything; Enter adds a CR LF pair, and
                // only to a multi-line box.
                if (key == Key::space) control->text += u' ';
                if (key == Key::enter && control->text_box_kind == platform::TextBoxKind::multi_line)
                    control->text += u"\r\n";
                break;
            default: break;
        }
    }

    void press_letter(const Text& window_name, const Text& name, char16_t letter, bool alt) override {
        platform::Control* control = focus_on(window_name, name);
        // With Alt a letter is for the menus, which have no access keys: nothing happens.
        if (alt) return;
        if (control->kind == platform::ControlKind::text_box) control->text += letter;
        if (control->kind == platform::ControlKind::file_list) {
            // The next file after the selected one that starts with the letter.
            const auto& names = control->names;
            // The search starts on the line after the selection and wraps round. Example: names
            // {"a.txt", "b.txt", "a2.txt"} with "a.txt" selected and letter 'a': from is 1, so
            // "b.txt" fails, and "a2.txt" matches. With nothing selected caret gives 0, so the
            // first line is checked last. With an empty list the loop never runs, so there is no
            // modulo by zero.
            const std::size_t from = caret(control) + 1;
            for (std::size_t i = 0; i < names.size(); ++i) {
                const Text& candidate = names[(from + i) % names.size()];
                // Empty names are skipped, and the match ignores case only for A to Z.
                if (!candidate.empty() && lower(candidate[0]) == lower(letter)) return select_line(control, candidate);
            }
        }
    }

    // Only messages shown since the last call are returned; messages_taken marks how many of the
    // fake's messages were handed out already.
    std::vector<ShownMessage> take_messages() override {
        const auto all = fake::messages();
        std::vector<ShownMessage> fresh;
        for (size_t i = messages_taken; i < all.size(); ++i)
            fresh.push_back({all[i].caption, all[i].text, all[i].main_window_visible});
        messages_taken = all.size();
        return fresh;
    }

    // The caption comes from the window's design, not from anything set while the program runs.
    Text caption(const Text& window_name) override { return window(window_name)->design.caption; }
    Text text(const Text& window_name, const Text& name) override {
        const auto* control = fake::find_control(window(window_name), name);
        if (!control) fail("no control", name);
        return control->text;
    }
    Size outer_size(const Text& window_name) override {
        const auto size = window(window_name)->outer;
        return {size.width, size.height};
    }
    Point position(const Text& window_name) override {
        const auto* w = window(window_name);
        return {w->left, w->top};
    }
    Size screen_size() override {
        const auto size = platform::screen_size();
        return {size.width, size.height};
    }
    Size control_size(const Text& window_name, const Text& name) override {
        const auto* control = fake::find_control(window(window_name), name);
        if (!control) fail("no control", name);
        return {control->place.width, control->place.height};
    }
    Text folder_list_path(const Text& window_name) override {
        return control_of(window_name, u"Dir1", platform::ControlKind::folder_list)->folder;
    }
    std::vector<Text> file_list_names(const Text& window_name) override {
        return control_of(window_name, u"File1", platform::ControlKind::file_list)->names;
    }
    Text drive_list_drive(const Text& window_name) override {
        return control_of(window_name, u"Drive1", platform::ControlKind::drive_list)->drive;
    }
    Text current_folder() override { return platform::current_folder(); }

    // Hidden windows are left out, but their order in the fake's list is kept.
    std::vector<Text> open_windows() override {
        std::vector<Text> names;
        for (const auto* w : fake::windows())
            if (w->visible) names.push_back(w->design.name);
        return names;
    }

    // The last window in the fake's list is taken as the front one; with no windows an empty name
    // is returned.
    Text front_window() override {
        const auto all = fake::windows();
        return all.empty() ? Text() : all.back()->design.name;
    }

    bool program_ended() override { return fake::ended(); }

    Focus focus() override {
        const platform::Window* active = fake::active_window();
        // With no active window the Focus is empty. With an active window but no focused control,
        // the control name is empty.
        if (!active) return {};
        return {active->design.name, active->focus ? active->focus->name : Text()};
    }

private:
    platform::Window* window(const Text& name) {
        platform::Window* found = fake::find_window(name);
        // The window must be open; a closed or never-opened window ends the scenario.
        if (!found) fail("no open window", name);
        return found;
    }

    platform::Control* control_of(const Text& window_name, const Text& name, platform::ControlKind kind) {
        platform::Control* control = fake::find_control(window(window_name), name);
        // A control that exists but is of another kind fails the same way as a missing one.
        if (!control || control->kind != kind) fail("no such control", name);
        return control;
    }

    platform::Control* select(const Text& window_name, const Text& name) {
        platform::Control* list = control_of(window_name, u"File1", platform::ControlKind::file_list);
        // A name not in the list ends the scenario, and the selection is set without firing
        // anything; the callers fire the click.
        if (std::find(list->names.begin(), list->names.end(), name) == list->names.end())
            fail("file not in the list", name);
        list->selected = name;
        return list;
    }

    platform::Control* focus_on(const Text& window_name, const Text& name) {
        platform::Window* w = window(window_name);
        platform::Control* control = fake::find_control(w, name);
        if (!control) fail("no control", name);
        platform::bring_to_front(w);
        platform::set_focus(control);
        return control;
    }

    // Only A to Z are lowered; other letters compare as they are.
    static char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }

    // The line of the selection, or the first line when none is selected.
    static std::size_t caret(const platform::Control* list) {
        const auto found = std::find(list->names.begin(), list->names.end(), list->selected);
        return found == list->names.end() ? 0 : static_cast<std::size_t>(found - list->names.begin());
    }

    // A list box notifies a selection that changed: the file list's click.
    static void select_line(platform::Control* list, const Text& name) {
        // Like a list box, no click is fired when the selection does not change.
        if (name == list->selected) return;
        list->selected = name;
        fake::fire(list->click);
    }

    static void move_in_list(platform::Control* list, Key key) {
        // The empty list returns here before last is computed, since names.size() - 1 would wrap
        // round on zero.
        if (list->names.empty()) return;
        constexpr std::size_t page = 10;  // lines the list shows
        const std::size_t last = list->names.size() - 1, at = caret(list);
        std::size_t to = at;
        switch (key) {
            case Key::up: to = at == 0 ? 0 : at - 1; break;
            case Key::down: to = std::min(at + 1, last); break;
            case Key::home: to = 0; break;
            case Key::end: to = last; break;
            case Key::page_up: to = at < page ? 0 : at - page; break;
            case Key::page_down: to = std::min(at + page, last); break;
            default: return;  // Enter and Esc do nothing in a list
        }
        select_line(list, list->names[to]);
    }

    // A launch counts as a prompt when its program is the interpreter found for prompt_program.
    // The flag picks which side is returned, so every launch falls into exactly one of the two
    // lists.
    std::vector<Launch> launches(bool prompts) {
        std::vector<Launch> found;
        for (const auto& launch : fake::launches()) {
            const bool prompt = launch.program == platform::command_interpreter(core::prompt_program);
            if (prompt == prompts) found.push_back({launch.program, launch.arguments, launch.folder});
        }
        return found;
    }

    // The work folder on the fake's drive C: is made in the constructor and is the current folder
    // at the start.
    const Text work = u"C:\\work";
    // This is the count of the fake's messages already handed out by take_messages.
    size_t messages_taken = 0;
};

}  // namespace

// Each call builds a new driver, and with it a freshly reset fake world.
std::unique_ptr<Driver> make_driver() { return std::make_unique<FakeDriver>(); }

}  // namespace scenarios
