#!/usr/bin/env python3
"""Checks the script reference writer on a scratch engine directory: the classes, bases and
overloads of the descriptions, the functions hand-written bindings register (in each way they
register them) with whether they are static, the event kinds of handlers read from enumerations
and tables of names, the README's table, and the freshness check failing on a stale document.
Run by CTest; exits 1 on the first failed check."""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

DESCRIPTION = """module demo register_all_demo cprefix demo
type demo.Shape demo::Shape demo/Shape.h defines demo.Base
type demo.Atlas demo::Atlas demo/Button.h unscripted
enum Keyboard::KeyCode listed
order Base, Button, Group, Missing
class Base demo::Base base - header demo/Base.h
  ping void ()
  release void ()
class Button demo::Button base demo.Base header demo/Button.h
  new ()
  create static object demo.Button () | object demo.Button (string, int:demo::Button::Kind=0)
  setTitle void (string) | void (owner: object! demo.Base, shown: bool)
  end void ()
  endToLua void () as end
  addTouchEventListener void (callback(object demo.Button, int))
  setAction void (callback(object demo.Button, -, string)) | void (int, callback())
  atlas object demo.Atlas ()
  setAtlas void (object! demo.Atlas)
  children Vector of demo.Base ()
  take owned object demo.Button ()
class Group demo::Group base demo.Base header demo/Group.h
  note Kept by whoever made it.
  make static owned object demo.Group ()
  release void ()
class Missing demo::Missing base demo.Base header demo/Missing.h
  size int ()
"""

HEADERS = {
    'Base.h': 'namespace demo {\nclass Base\n{\npublic:\n    void ping();\n};\n}\n',
    'Button.h': '#include "demo/Base.h"\nnamespace demo {\nclass Button : public Base\n{\npublic:\n'
                '    enum class Kind { PLAIN, ROUND };\n'
                '    // The touch phases, as the listener hears them.\n'
                '    enum class TouchEventType\n    {\n        BEGAN = 0,\n        MOVED, // moved on\n'
                '        ENDED = 5,\n        CANCELED\n    };\n'
                '    static Button* create();\n    static Button* create(const std::string& title, Kind kind = Kind::PLAIN);\n'
                '    void setTitle(const char* title);\n    void end();\n'
                '    void addTouchEventListener(const Callback& callback);\n    void setAction(const Callback& action);\n'
                '    void setAction(int tag, const std::function<void()>& action);\n    void setAtlas(Atlas* atlas);\n'
                '    void setBadge(const std::string& badge, int count, Base* owner = nullptr);\n'
                '};\n}\n',
    'Group.h': '#include "demo/Base.h"\nnamespace demo {\nclass Group : public Base\n{\npublic:\n'
               '    static Group* make();\n    void release();\n};\n}\n',
    'Keys.h': 'class Keyboard\n{\npublic:\n    enum class KeyCode : int32_t\n    {\n        KEY_NONE,\n        KEY_BACK = 6,\n'
              '        KEY_LEFT = 150,\n    };\n};\n',
    'WindowKeys.cpp': 'namespace {\nconstexpr int kEscape = 256;\nconstexpr int kLeft = 263;\n'
                      'const KeyTable& keyTable()\n{\n    static const KeyTable table = [] {\n'
                      '        KeyTable keys = {{"space", 32}, {"escape", kEscape}, {"left", kLeft}};\n'
                      '        for (int i = 0; i < 3; ++i) {\n'
                      '            keys.emplace_back(std::string(1, static_cast<char>(\'a\' + i)), 65 + i);\n'
                      '            keys.emplace_back("kp_" + std::to_string(i), 320 + i);\n        }\n'
                      '        return keys;\n    }();\n    return table;\n}\n}\n'
                      'int32_t WindowKeys::engineKeyCode(int windowKey)\n{\n    switch (windowKey) {\n'
                      '    case kLeft:\n        return static_cast<int32_t>(Key::KEY_LEFT);\n'
                      '    case kEscape:\n        return static_cast<int32_t>(Key::KEY_BACK);\n'
                      '    default:\n        return windowKey;\n    }\n}\n',
    'Handlers.h': 'class Registry\n{\npublic:\n    enum class HandlerType : int\n    {\n'
                  '        NODE = 0,\n        CONTROL_DOWN = 7,\n        CONTROL_UP,\n        CONTROL_CHANGED,\n'
                  '        EVENT_KEY_PRESSED = 38,\n        EVENT_KEY_RELEASED,\n'
                  '        EVENT_LAST = EVENT_KEY_RELEASED + (1 << 2),\n    };\n};\n',
}

MANUAL = r'''
namespace {
constexpr const char* kManagerName = "Manager";
const char* kNodeEventNames[] = {"enter", "exit"};  // in code order

template <class T> int listenOn(lua_State* L, const char* type)
{
    auto* self = lyra_binding_self<T>(L, type);
    return self ? 0 : 0;
}

int buttonListen(lua_State* L)
{
    return listenOn<demo::Button>(L, "demo.Button");
}

int buttonMake(lua_State* L)
{
    return makeOne<demo::Button>(L, "demo.Button");
}

template <class T> int makeOne(lua_State* L, const char* type)
{
    return 0;
}

int baseNodeHandler(lua_State* L)
{
    return receiver<demo::Base>(L);
}

int managerGet(lua_State* L)
{
    if (!tolua_isusertable(L, 1, kManagerName, 0, nullptr)) {
        return 0;
    }
    return 1;
}

int managerWatch(lua_State* L)
{
    tolua_isusertype(L, 1, kManagerName, 0, nullptr);
    return 0;
}

int drawDot(lua_State* L)
{
    return 0;
}

void fire()
{
    sendEvent("opened");
    sendEvent("closed"); // and again:
    sendEvent("opened");
}

int pointNew(lua_State* L)
{
    return 1;
}

int pointLength(lua_State* L)
{
    return receiver(L) ? 1 : 0;
}

void registerNamed(lua_State* L, const char* name, lua_CFunction constructor)
{
    tolua_cclass(L, name, name, "", nullptr);
    tolua_beginmodule(L, name);
    tolua_function(L, "new", constructor);
    tolua_function(L, ".call", constructor);
    tolua_endmodule(L);
}

template <size_t N> void registerAll(lua_State* L, const Entry (&functions)[N])
{
    for (const Entry& entry : functions) {
        tolua_function(L, entry.name, entry.function);
    }
}

const Entry kPointFunctions[] = {{"length", pointLength}, {"scale", pointNew}};

bool pushTable(lua_State* L, const char* luaType)
{
    lua_pushstring(L, luaType);
    lua_rawget(L, LUA_REGISTRYINDEX);
    return lua_istable(L, -1);
}

void setOne(lua_State* L, const char* name, lua_CFunction function)
{
    lua_pushstring(L, name);
    lua_pushcfunction(L, function);
    lua_rawset(L, -3);
}

constexpr long long kKeyCodeValues[] = {0, 6, 150};
const LyraBindingEnum kKeyCode = {"Keyboard.KeyCode", "0 KEY_NONE, 6 KEY_BACK, "
                                  "150 KEY_LEFT", kKeyCodeValues, 3, 0};
const LyraBindingEnum kKeyKinds = {"Manager handler kind", "0 NODE, 38 EVENT_KEY_PRESSED, "
                                   "39 EVENT_KEY_RELEASED", kKeyValues, 3, 0};

int buttonPhase(lua_State* L)
{
    static const char kLuaForms[] = "(key: int (Keyboard.KeyCode)) \u2192 nothing | (phase: int (0 to 9)) \u2192 nothing";
    return receiver<demo::Button>(L) ? 0 : luaval_refuse_manual(L, kLuaForms);
}

int buttonBadge(lua_State* L)
{
    static const char kLuaForms[] = "(string, number) \u2192 nothing | (string, number, demo.Button) \u2192 nothing";
    return receiver<demo::Button>(L) ? 0 : luaval_refuse_manual(L, kLuaForms);
}

struct Row { const char* luaType; const char* name; lua_CFunction function; };
const Row kRows[] = {
    {"demo.Button", "addTouchEventListener", buttonListen},
    {"demo.Button", "listen", buttonListen},
    {"demo.Button", "setPhase", buttonPhase},
    {"demo.Button", "setBadge", buttonBadge},
};

const Entry kGroups[] = {
    {"demo.Button", {{"make", buttonMake}, {"nodeHandler", baseNodeHandler}}},
    {"demo.Missing", {{"grow", buttonMake}}},
};
} // namespace

// Functions a macro writes, one per use; a comma inside the forms' text is no argument's end.
#define SHAPE_FUNCTION(NAME, FORMS)                \
    int shape_##NAME(lua_State* L)                 \
    {                                              \
        static const char kLuaForms[] = FORMS;     \
        return luaval_refuse_manual(L, kLuaForms); \
    }

SHAPE_FUNCTION(line, "(x: number, y: number) \u2192 nothing")
SHAPE_FUNCTION(box, "(rect: Rect) \u2192 bool | (x: number, y: number, width: number, height: number) \u2192 bool")
#undef SHAPE_FUNCTION

void draw_functions(lua_State* L)
{
    tolua_function(L, "dot", drawDot);
}

int register_demo_manual(lua_State* L)
{
    tolua_open(L);
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_cclass(L, kManagerName, kManagerName, "", nullptr);
    tolua_beginmodule(L, kManagerName);
    tolua_function(L, "getInstance", managerGet);
    tolua_function(L, "registerScriptHandler", managerWatch);
    tolua_endmodule(L);
    registerNamed(L, "Point", pointNew);
    tolua_beginmodule(L, "Point");
    registerAll(L, kPointFunctions);
    tolua_endmodule(L);
    tolua_module(L, "draw", 0);
    tolua_beginmodule(L, "draw");
    draw_functions(L);
    tolua_endmodule(L);
    tolua_module(L, "shapes", 0);
    tolua_beginmodule(L, "shapes");
    tolua_function(L, "line", shape_line);
    tolua_function(L, "box", shape_box);
    tolua_endmodule(L);
    tolua_endmodule(L);
    if (pushTable(L, "demo.Button")) {
        setOne(L, "legacy", buttonMake);
        lua_pop(L, 1);
    }
    lua_getglobal(L, "tolua");
    if (lua_istable(L, -1)) {
        setOne(L, "cast", managerGet);
    }
    lua_pop(L, 1);
    lua_pushstring(L, "demo.Base");
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushstring(L, "registerScriptHandler");
    lua_pushcfunction(L, baseNodeHandler);
    lua_rawset(L, -3);
    return 0;
}
'''

GENERATED_MANUAL = ('// Generated by tools/bindings/generate from tools/bindings/*.classes; do not edit.\n'
                    'int other(lua_State* L)\n{\n    tolua_function(L, "notListed", other);\n}\n')

HANDLERS = """# comment
demo.Button addTouchEventListener enum demo/Button.h Button::TouchEventType note Called with (button, event).
Manager registerScriptHandler enum demo/Handlers.h Registry::HandlerType prefix EVENT_KEY_
Manager registerScriptHandler enum demo/Handlers.h Registry::HandlerType only NODE note called with (value: string or table or nil {name}).
demo.Base registerScriptHandler names demo/manual.cpp kNodeEventNames note called with (event: table {name}, node: demo.Base or nil, count: number).
demo.Button nodeHandler enum demo/Handlers.h Registry::HandlerType prefix CONTROL_ bit CONTROL_DOWN
demo.Button make enum demo/Handlers.h Registry::HandlerType only CONTROL_UP,CONTROL_CHANGED offset CONTROL_DOWN
demo.Button listen calls demo/manual.cpp sendEvent
readme demo.Button addTouchEventListener Button touch
readme Manager registerScriptHandler Keys
demo.Button setTitle about `button:setTitle(text)` shows the text on the button.
Tool shoot about `Tool.shoot(name)` keeps a picture.
Manager registerScriptHandler keys demo/WindowKeys.cpp demo/Keys.h Keyboard::KeyCode
Manager registerScriptHandler about Keys: left {left}, back {escape}, space {space}, A to C {a..c}, keypad {kp_0..kp_2}.
"""

RUNNER = r'''
int toolShoot(lua_State* L)
{
    static const char kLuaForms[] = "(name: string) \u2192 bool";
    return 0;
}

void registerTool(lua_State* L)
{
    lua_newtable(L);
    lua_setglobal(L, "Tool");
    lua_getglobal(L, "Tool");
    lua_pushstring(L, "shoot");
    lua_pushcfunction(L, toolShoot);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}
'''

README = 'Intro.\n\n<!-- event-numbers: written by tools/bindings/reference; do not edit -->\nold\n' \
         '<!-- end of event-numbers -->\n\nAfter.\n'


def main():
    failures = []

    def expect(condition, text):
        if not condition:
            failures.append(text)

    with tempfile.TemporaryDirectory() as scratch:
        engine = os.path.join(scratch, 'engine')
        os.makedirs(os.path.join(engine, 'demo'))
        files = {os.path.join(engine, 'demo', n): t for n, t in HEADERS.items()}
        manual_dir = os.path.join(scratch, 'manual')
        os.makedirs(manual_dir)
        files[os.path.join(manual_dir, 'manual.cpp')] = MANUAL
        files[os.path.join(engine, 'demo', 'manual.cpp')] = MANUAL
        files[os.path.join(manual_dir, 'generated.cpp')] = GENERATED_MANUAL
        runner_dir = os.path.join(scratch, 'device')
        os.makedirs(runner_dir)
        files[os.path.join(runner_dir, 'main.cpp')] = RUNNER
        description = os.path.join(scratch, 'demo.classes')
        files[description] = DESCRIPTION
        handlers = os.path.join(scratch, 'handlers')
        files[handlers] = HANDLERS
        readme = os.path.join(scratch, 'README.md')
        files[readme] = README
        for path, text in files.items():
            with open(path, 'w', encoding='utf-8') as f:
                f.write(text)
        out = os.path.join(scratch, 'docs', 'reference.md')

        def run(*extra, handlers_file=handlers):
            return subprocess.run([sys.executable, os.path.join(HERE, 'reference'), '--root', scratch,
                                   '--engine', engine, '--out', out, '--readme', readme, '--handlers',
                                   handlers_file, '--manual', manual_dir, '--manual', runner_dir, *extra,
                                   description],
                                  capture_output=True, text=True)

        first = run('--check')
        expect(first.returncode == 1 and 'out of date' in first.stderr, 'the check fails while there is no document')
        written = run()
        expect(written.returncode == 0, 'the document is written: ' + written.stderr)
        if written.returncode != 0:
            for failure in failures:
                print('FAILED: ' + failure)
            return 1
        with open(out, encoding='utf-8') as f:
            doc = f.read()
        lines = doc.splitlines()

        def row(name, after):
            start = lines.index(after)
            return next((l for l in lines[start:] if l.startswith(f'| `{name}` |')), '')

        expect('### demo.Button' in lines and 'Base: `demo.Base`.' in lines, 'a class is shown with its base')
        expect('### demo.Base' in lines and 'No base.' in lines, 'a class without a base says so')
        expect(row('create', '### demo.Button') ==
               '| `create` | static | `() → demo.Button or nil`<br>`(title: string) → demo.Button or nil`<br>'
               '`(title: string, kind: int (demo.Button.Kind)) → demo.Button or nil` |',
               'a static function lists every overload in the order tried, a default giving the shorter one first')
        expect(row('setTitle', '### demo.Button') ==
               '| `setTitle` | method | `(title: string) → nothing`<br>`(owner: demo.Base (not nil), shown: bool) → nothing` |',
               'a method lists its arguments, named by the header or the description, and results')
        expect('`end` is a word of Lua: `object:end()` does not parse. A script calls `object:endToLua()`, the same '
               'function, or `object["end"](object)`.' in lines, 'a function named by a word of Lua says how it is called')
        expect(row('new', '### demo.Button') == '| `new` | constructor | `() → demo.Button` |', 'a constructor')
        expect(row('children', '### demo.Button').endswith('`() → table of demo.Base` |'), 'a list result')
        expect(row('addTouchEventListener', '### demo.Button') ==
               '| `addTouchEventListener` | method | `(callback: function) → nothing`<br>installed by *hand-written* `manual.cpp` |',
               'a hand-written function replacing a generated one keeps the description')
        expect(row('make', '### demo.Button') == '| `make` | static | *hand-written* in `manual.cpp` |',
               'a hand-written function that reads no object is static (through its helper)')
        expect(row('listen', '### demo.Button') == '| `listen` | method | *hand-written* in `manual.cpp` |',
               'a hand-written function whose helper reads the receiver is a method')
        expect(row('nodeHandler', '### demo.Button') == '| `nodeHandler` | method | *hand-written* in `manual.cpp` |',
               'a hand-written function reading its receiver is a method')
        expect(row('registerScriptHandler', '### demo.Base') ==
               '| `registerScriptHandler` | method | *hand-written* in `manual.cpp` |',
               'a function set into a class table by hand is listed')
        expect(row('getInstance', '### Manager') == '| `getInstance` | static | *hand-written* in `manual.cpp` |',
               'a class made by hand, named by a constant, with its functions')
        expect(row('registerScriptHandler', '### Manager') ==
               '| `registerScriptHandler` | method | *hand-written* in `manual.cpp` |', 'and its methods')
        expect(row('dot', '### draw') == '| `dot` | *hand-written* in `manual.cpp` |',
               'a helper registering into the table its caller opened')
        expect(row('new', '### Point') == '| `new` | static | *hand-written* in `manual.cpp` |' and
               row('length', '### Point') == '| `length` | method | *hand-written* in `manual.cpp` |' and
               row('scale', '### Point') == '| `scale` | static | *hand-written* in `manual.cpp` |',
               'helpers called with names and tables of rows register what those name')
        expect(row('take', '### demo.Button') == '| `take` | method | `() → demo.Button or nil, yours to release` |',
               'an object handed over with a reference is the script\'s to release')
        expect(row('make', '### demo.Group') == '| `make` | static | `() → demo.Group or nil, yours to release with '
               'demo.Base.release(object): its own release does not let it go` |',
               'a class whose own release hides the counted one is told which release lets its object go')
        expect(lines[lines.index('### demo.Group') + 4] == 'Kept by whoever made it.', 'a class note under its base')
        expect('.call' not in doc, "tolua's own entries are left out")
        expect('`setAction`: `(action: function)` calls the first argument with (demo.Button or nil, string); `(tag: int, action: function)` '
               'calls the second argument with (). The engine object holds each function until it lets it go '
               '(another one in its place, or the object\'s end).' in lines,
               'what the functions a generated form takes receive, its native\'s other values left out')
        expect(row('atlas', '### demo.Button') == '| `atlas` | method | `() → nil (no script class demo.Atlas)` |',
               'a result of a type the scripts have no class for answers nil')
        expect(row('setAtlas', '### demo.Button') ==
               '| `setAtlas` | method | `(atlas: demo.Atlas (no script class: every call is refused)) → nothing` |',
               'a parameter of a type the scripts have no class for says that every call is refused')
        expect('| `Keyboard.KeyCode` | 0 `KEY_NONE`, 6 `KEY_BACK`, 150 `KEY_LEFT` |' in lines and
               row('setPhase', '### demo.Button').startswith(
                   '| `setPhase` | method | `(key: int (Keyboard.KeyCode)) → nothing`'),
               'an enumeration only a hand-written function takes is listed through its "listed" line')
        expect(row('setBadge', '### demo.Button') ==
               '| `setBadge` | method | `(badge: string, count: number) → nothing`<br>'
               '`(badge: string, count: number, owner: demo.Button) → nothing`<br>installed by *hand-written* `manual.cpp` |',
               'a hand-written form takes the names of the header\'s declaration its kinds fit (a base\'s pointer '
               'for an object, a default left out)')
        expect('| `demo.Button.Kind` | 0 `PLAIN`, 1 `ROUND` |' in lines and
               lines.index('## Enumerations') < lines.index('| `demo.Button.Kind` | 0 `PLAIN`, 1 `ROUND` |'),
               'an enumeration a parameter takes is listed with its numbers, named by its class\'s Lua type')
        expect(row('line', '### shapes') == '| `line` | `(x: number, y: number) → nothing` |' and
               row('box', '### shapes') == '| `box` | `(rect: Rect) → bool`<br>'
               '`(x: number, y: number, width: number, height: number) → bool` |',
               'functions a macro of the source writes declare their forms through it')
        expect(row('legacy', '### demo.Button') == '| `legacy` | static | *hand-written* in `manual.cpp` |',
               'a helper called in a condition opens the table the next helper fills')
        expect(row('cast', '### tolua') == '| `cast` | *hand-written* in `manual.cpp` |',
               'a global table opened by name gets its functions')
        expect('### demo.Shape' in lines and lines[lines.index('### demo.Shape') + 2] == 'Base: `demo.Base`.',
               'a type the module defines itself is listed with its base')
        expect('notListed' not in doc, 'generated sources are not read as hand-written')
        button_table_end = lines.index('', lines.index('### demo.Button') + 4)
        expect('`setTitle`: `button:setTitle(text)` shows the text on the button.' in
               lines[button_table_end:lines.index('### demo.Missing') if '### demo.Missing' in lines else None],
               'a text about a function follows its class table')
        expect("## The runner's table" in lines and '### Tool' in lines and
               lines.index('## Tables of functions') < lines.index("## The runner's table") < lines.index('### Tool'),
               "the runner's tables have a section of their own")
        expect(row('shoot', '### Tool') == '| `shoot` | `(name: string) → bool` |' and
               '`shoot`: `Tool.shoot(name)` keeps a picture.' in lines,
               "the runner's functions with their forms and what they do")
        expect('`demo.Missing`' in doc and '### demo.Missing' not in lines and '`grow`' not in doc,
               'a waiting class is named, not listed, and rows for it are left out')
        events = [l for l in lines if l.startswith('Events of ')]
        expect(any('0 `BEGAN`, 1 `MOVED`, 5 `ENDED`, 6 `CANCELED`. Called with (button, event).' in l
                   for l in events), 'enumerators count on from the last explicit value')
        expect(any(l.endswith('38 `EVENT_KEY_PRESSED`, 39 `EVENT_KEY_RELEASED`.') for l in events),
               'a prefix picks the members')
        expect(any(l.endswith('"enter", "exit". called with (event: table {name}, node: demo.Base or nil, count: number).')
                   for l in events), 'a table of names, and the arguments its handler gets')
        expect(any(l.endswith('"opened", "closed".') for l in events), 'the texts a function is called with')
        expect(any(l.endswith('0 `NODE`. called with (value: string or table or nil {name}).') for l in events),
               'an argument of one of several kinds')
        expect(any(l.endswith('1 `CONTROL_DOWN`, 2 `CONTROL_UP`, 4 `CONTROL_CHANGED`.') for l in events),
               'a mask of kinds')
        expect(any(l.endswith('1 `CONTROL_UP`, 2 `CONTROL_CHANGED`.') for l in events),
               'kinds counted from a member')
        with open(readme, encoding='utf-8') as f:
            readme_text = f.read()
        expect('old' not in readme_text and readme_text.startswith('Intro.') and readme_text.endswith('After.\n'),
               'the README table replaces what stood between the marks only')
        expect('| Button touch (`Button:addTouchEventListener`) | 0 `BEGAN`, 1 `MOVED`, 5 `ENDED`, 6 `CANCELED` |\n'
               '| Keys (`Manager:registerScriptHandler`) | 0 `NODE`, 38 `EVENT_KEY_PRESSED`, 39 `EVENT_KEY_RELEASED` |'
               in readme_text, 'the README table has its rows in order, a function\'s row the events of all its lines')

        expect('`registerScriptHandler`: Keys: left 150, back 6, space 32, A to C 65 to 67, keypad 320 to 322.' in lines,
               'key codes are filled in from the window\'s table and the codes the engine gives instead')

        fresh = run('--check')
        expect(fresh.returncode == 0, 'the check passes on a fresh document: ' + fresh.stderr)
        # The key codes follow the window's table: a code changed there makes the document stale.
        keys_source = os.path.join(engine, 'demo', 'WindowKeys.cpp')
        with open(keys_source, 'w', encoding='utf-8') as f:
            f.write(HEADERS['WindowKeys.cpp'].replace('{"space", 32}', '{"space", 33}'))
        stale = run('--check')
        expect(stale.returncode == 1 and 'docs/reference.md' in stale.stderr,
               'the check fails when a key code of the window changes')
        with open(keys_source, 'w', encoding='utf-8') as f:
            f.write(HEADERS['WindowKeys.cpp'])
        expect(run('--check').returncode == 0, 'and passes again with the code back')
        # The numbers follow the enumeration: a changed header makes the document stale.
        header = os.path.join(engine, 'demo', 'Button.h')
        with open(header, encoding='utf-8') as f:
            text = f.read()
        with open(header, 'w', encoding='utf-8') as f:
            f.write(text.replace('ENDED = 5', 'ENDED = 2'))
        stale = run('--check')
        expect(stale.returncode == 1 and 'docs/reference.md' in stale.stderr,
               'the check fails when an enumeration changes')
        with open(out, encoding='utf-8') as f:
            expect(f.read() == doc, 'the check writes nothing')
        run()
        with open(out, encoding='utf-8') as f:
            expect('2 `ENDED`, 3 `CANCELED`' in f.read(), 'rewriting takes the new numbers')
        # A description edited by hand is stale too.
        with open(out, 'a', encoding='utf-8') as f:
            f.write('edited\n')
        expect(run('--check').returncode == 1, 'the check fails on an edited document')
        run()
        with open(readme, 'w', encoding='utf-8') as f:
            f.write(README)
        expect(run('--check').returncode == 1, 'the check fails on a stale README table')

        # Handler lines that no longer match the sources are errors, not silent omissions.
        for bad, why in [
                ('demo.Button nowhere enum demo/Button.h Button::TouchEventType\n', 'an unknown function'),
                ('demo.Button make enum demo/Button.h Button::Gone\n', 'a missing enumeration'),
                ('demo.Button make enum demo/Handlers.h Registry::HandlerType only CONTROL_GONE\n', 'a missing member'),
                ('demo.Button make enum demo/Handlers.h Registry::HandlerType prefix NOTHING_\n', 'an empty choice'),
                ('demo.Button make names demo/manual.cpp kGone\n', 'a missing table of names'),
                ('demo.Button make calls demo/manual.cpp nobody\n', 'a function never called with a text'),
                ('demo.Button make enum demo/Gone.h Registry::HandlerType\n', 'a missing header'),
                ('demo.Button nowhere about Does nothing.\n', 'a text about an unknown function'),
                # The arguments a handler is documented with are what the Lua case checks.
                ('demo.Button make names demo/manual.cpp kNodeEventNames note called with (button, event).\n',
                 'an argument without its kind'),
                ('demo.Button make names demo/manual.cpp kNodeEventNames note called with (event: thing).\n',
                 'an argument of no Lua kind'),
                ('demo.Button make names demo/manual.cpp kNodeEventNames note called with (event: demo.Gone).\n',
                 'an argument of a type no module registers'),
                ('demo.Button make names demo/manual.cpp kNodeEventNames note called with (event: number {name}).\n',
                 'keys of something that is no table'),
                ('demo.Button make names demo/manual.cpp kNodeEventNames note called with (event: table {name}.\n',
                 'an argument list left open'),
                ('demo.Button make names demo/manual.cpp kNodeEventNames note called with (event: string or thing).\n',
                 'one of several kinds that is no Lua kind'),
                ('demo.Button make names demo/manual.cpp kNodeEventNames note called with (event: string or string).\n',
                 'a kind named twice'),
                ('demo.Button make names demo/manual.cpp kNodeEventNames note called with (event: string or nil or table).\n',
                 '"or nil" before another kind'),
                # Key codes: every key named, runs that run, keys that exist, sources it can read.
                ('Manager registerScriptHandler keys demo/WindowKeys.cpp demo/Keys.h Keyboard::KeyCode\n'
                 'Manager registerScriptHandler about left {left}, back {escape}, {a..c}, {kp_0..kp_2}.\n',
                 'key codes that leave out a key'),
                ('Manager registerScriptHandler keys demo/WindowKeys.cpp demo/Keys.h Keyboard::KeyCode\n'
                 'Manager registerScriptHandler about {space}, {a..c}, {kp_0..kp_2}, {escape..left}.\n',
                 'a run of keys whose codes do not follow each other'),
                ('Manager registerScriptHandler keys demo/WindowKeys.cpp demo/Keys.h Keyboard::KeyCode\n'
                 'Manager registerScriptHandler about {left}, {escape}, {space|a}, {a..c}, {kp_0..kp_2}.\n',
                 'keys named as one that give different codes'),
                ('Manager registerScriptHandler keys demo/WindowKeys.cpp demo/Keys.h Keyboard::KeyCode\n'
                 'Manager registerScriptHandler about {left}, {escape}, {space}, {a..c}, {kp_0..kp_2}, {f1}.\n',
                 'a key the window does not have'),
                ('Manager registerScriptHandler keys demo/WindowKeys.cpp demo/Gone.h Keyboard::KeyCode\n'
                 'Manager registerScriptHandler about {left}.\n', 'a missing header of key codes'),
                ('Manager registerScriptHandler keys demo/WindowKeys.cpp demo/Keys.h Keyboard::KeyCode\n',
                 'key codes with no text to fill')]:
            path = os.path.join(scratch, 'bad_handlers')
            with open(path, 'w', encoding='utf-8') as f:
                f.write(bad)
            result = run('--check', handlers_file=path)
            expect(result.returncode == 1 and result.stderr.startswith('reference: '), f'{why} is refused')
        # A function parameter says what the function receives (or that its form is refused), and
        # an enumeration must be found in the engine's headers.
        for old, new, why in [
                ('(callback(object demo.Button, int))', '(callback)', 'a function parameter that would be dropped'),
                ('int:demo::Button::Kind=0', 'int:demo::Button::Gone=0', 'an enumeration no header declares'),
                # Every form names its parameters: a form no header and no description names fails.
                ('(owner: object! demo.Base, shown: bool)', '(owner: object! demo.Base, bool)',
                 'a parameter neither the header nor the description names')]:
            with open(description, 'w', encoding='utf-8') as f:
                f.write(DESCRIPTION.replace(old, new))
            result = run('--check')
            expect(result.returncode == 1 and result.stderr.startswith('reference: '), f'{why} is refused')
        # The enumerations hand-written bindings name and describe for their refusals are listed,
        # with the numbers and names the reference gives.
        manual_path = os.path.join(manual_dir, 'manual.cpp')
        for old, new, why in [
                ('"150 KEY_LEFT"', '"151 KEY_LEFT"', 'a refusal telling other numbers than the list'),
                ('(key: int (Keyboard.KeyCode)) ', '(key: int (Keyboard.Gone)) ',
                 'a form naming an enumeration that is not listed'),
                ('"Keyboard.KeyCode", "0 KEY', '"Keyboard.Gone", "0 KEY',
                 'a refusal naming an enumeration that is not listed'),
                ('39 EVENT_KEY_RELEASED', '40 EVENT_KEY_RELEASED', 'handler kinds the handler lines do not give')]:
            with open(manual_path, 'w', encoding='utf-8') as f:
                f.write(MANUAL.replace(old, new))
            result = run('--check')
            expect(result.returncode == 1 and result.stderr.startswith('reference: '), f'{why} is refused')
        # A hand-written form names every parameter too (in its kLuaForms, or through the member's
        # header): one that leaves a name out fails, naming the class, the function and the form.
        with open(description, 'w', encoding='utf-8') as f:
            f.write(DESCRIPTION)
        for old, new, told, why in [
                ('(phase: int (0 to 9))', '(int (0 to 9))', 'demo.Button:setPhase (?: int (0 to 9)) → nothing',
                 'a hand-written method\'s form without a name'),
                ('(x: number, y: number) \\u2192 nothing', '(x: number, number) \\u2192 nothing',
                 'shapes.line (x: number, ?: number) → nothing', 'a table function\'s form with a name left out'),
                # The header's names are taken only from a declaration whose kinds the form's fit.
                ('(string, number) \\u2192', '(number, number) \\u2192',
                 'demo.Button:setBadge (?: number, ?: number) → nothing', 'a number where the header takes a string'),
                ('(string, number) \\u2192', '(string, bool) \\u2192',
                 'demo.Button:setBadge (?: string, ?: bool) → nothing', 'a boolean where the header takes a number'),
                ('(string, number, demo.Button) \\u2192', '(string, demo.Base, demo.Button) \\u2192',
                 'demo.Button:setBadge (?: string, ?: demo.Base, ?: demo.Button) → nothing',
                 'an object where the header takes a number'),
                ('(string, number) \\u2192', '(string) \\u2192',
                 'demo.Button:setBadge (?: string) → nothing', 'fewer arguments than the header requires')]:
            with open(manual_path, 'w', encoding='utf-8') as f:
                f.write(MANUAL.replace(old, new))
            result = run()
            expect(result.returncode == 1 and told in result.stderr and
                   (':setBadge' not in told or 'no header declares Button::setBadge taking these kinds' in result.stderr),
                   f'{why} is refused: {result.stderr}')
        with open(manual_path, 'w', encoding='utf-8') as f:
            f.write(MANUAL)
        with open(description, 'w', encoding='utf-8') as f:
            f.write(DESCRIPTION.replace('enum Keyboard::KeyCode listed\n', ''))
        result = run('--check')
        expect(result.returncode == 1 and 'no listed enumeration' in result.stderr,
               'a hand-written form naming an enumeration without its "listed" line is refused')
        # An object handed over to be released needs a release to give it back with.
        with open(description, 'w', encoding='utf-8') as f:
            f.write(DESCRIPTION.replace('  release void ()\n', ''))
        result = run('--check')
        expect(result.returncode == 1 and 'has no release' in result.stderr,
               'an object handed over without a release to give it back is refused')
        with open(description, 'w', encoding='utf-8') as f:
            f.write(DESCRIPTION)
        os.remove(readme)
        with open(readme, 'w', encoding='utf-8') as f:
            f.write('No marks.\n')
        result = run('--check')
        expect(result.returncode == 1 and 'marks' in result.stderr, 'a README without the marks is refused')

    for failure in failures:
        print('FAILED: ' + failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
