#!/usr/bin/env python3
"""Checks which described classes the generator registers and which wait, on a scratch engine
directory: a class registers once its header declares it, its base is registered and, in a module
marked complete, the header derives it from its base's native class and declares every member its
functions call. Run by CTest; exits 1 on the first failed check."""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

DESCRIPTION = """module demo register_all_demo global cprefix demo complete
type Bare<Thing> - -
type Atlas Atlas demo/Base.h unscripted
order Base, Whole, OtherBase, Partial, Missing, OnBareName, Plain
class Base Base base - header demo/Base.h
  ping void ()
class Whole Whole base Base header demo/Whole.h
  new ()
  size int ()
  resize void (int) as setSize
  setMode void (int:Whole::Mode)
  listen void (callback refused) | void (int)
  attach void (object! Atlas) | void (int)
  ping void (int)
  byName Map of Whole ()
  missingByName Map of Missing ()
class OtherBase OtherBase base Base header demo/OtherBase.h
  size int ()
class Partial Partial base Base header demo/Partial.h
  size int ()
  grow void (int)
class Missing Missing base Base header demo/Missing.h
  size int ()
class OnBareName OnBareName base Bare<Thing> header demo/OnBareName.h
  new ()
  go static void ()
class Plain Plain base - header demo/Plain.h
  new ()
  go void ()
"""

HEADERS = {
    'Base.h': 'class Base\n{\npublic:\n    void ping();\n};\n',
    'Whole.h': '#include "demo/Base.h"\nclass Whole : public Base\n{\npublic:\n'
               '    enum class Mode { SMALL, LARGE = 4 };\n    void setMode(Mode mode);\n    void listen(int);\n'
               '    int size() const;\n    void setSize(int value);\n    void ping(int times);\n'
                '    const Map& byName() const;\n    const Map& missingByName() const;\n    void attach(int);\n};\n',
    'OtherBase.h': 'class OtherBase : public Unrelated\n{\npublic:\n    int size() const;\n};\n',
    'Partial.h': '#include "demo/Base.h"\nclass Partial : public Base\n{\npublic:\n    int size() const;\n};\n',
    'OnBareName.h': 'class OnBareName\n{\npublic:\n    static void go();\n};\n',
    'Plain.h': 'class Plain\n{\npublic:\n    void go();\n};\n',
}


def main():
    with tempfile.TemporaryDirectory() as scratch:
        engine = os.path.join(scratch, 'engine')
        os.makedirs(os.path.join(engine, 'demo'))
        for name, text in HEADERS.items():
            with open(os.path.join(engine, 'demo', name), 'w') as f:
                f.write(text)
        description = os.path.join(scratch, 'demo.classes')
        with open(description, 'w') as f:
            f.write(DESCRIPTION)
        out = os.path.join(scratch, 'out')
        run = subprocess.run([sys.executable, os.path.join(HERE, 'generate'), '--engine', engine,
                              '--out', out, description], capture_output=True, text=True)
        if run.returncode != 0:
            print(run.stderr)
            return 1
        with open(os.path.join(out, 'lua_demo_auto.tables')) as f:
            lines = f.read().splitlines()
        registered = {l.split()[0]: l.split()[2:] for l in lines if not l.startswith('#')}
        waiting = {l.split()[2]: l.split()[5:] for l in lines if l.startswith('# waits: ')}
        failures = []

        def expect(condition, text):
            if not condition:
                failures.append(text)

        expect(registered.get('Whole') == ['new', 'size', 'resize', 'setMode', 'listen', 'attach', 'ping', 'byName'],
               'a whole class registers with its functions, less those naming a class without its header')
        expect('Base' in registered, 'a base without a base registers')
        expect('OnBareName' in registered, 'a bare type name serves as a base that inherits nothing')
        # An object of a class on a bare base is no engine object: Lua owns it and deletes it.
        with open(os.path.join(out, 'lua_demo_OnBareName.cpp')) as f:
            plain = f.read()
        expect('tolua_register_gc(L, lua_gettop(L));' in plain and 'autorelease' not in plain,
               'a plain object made by new is registered for collection')
        expect('delete static_cast<OnBareName*>(tolua_tousertype(L, 1, nullptr));' in plain and
               '"Bare<Thing>", lua_demo_OnBareName_collect);' in plain, 'its collector deletes it')
        with open(os.path.join(out, 'lua_demo_Whole.cpp')) as f:
            counted = f.read()
        expect('object->autorelease();' in counted and 'tolua_register_gc' not in counted,
               'an engine object made by new stays reference counted')
        expect('lymap_string_key_to_luaval(L, self->byName());' in counted, 'a map result is a table keyed by id')
        expect('constexpr long long kEnum_demo_Whole_Whole_Mode_values[] = {0, 4};' in counted and
               'lyra_binding_enum_fits(lua_tonumber(L, 2), arg0, kEnum_demo_Whole_Whole_Mode, &badEnum)' in counted and
               'return luaval_refuse_enum(L, "Whole:setMode", badEnum);' in counted,
               'an enumeration parameter refuses a number outside its values')
        expect('luaval_refuse_call(L, "Whole:listen", "(int)");' in counted and 'listen(nullptr' not in counted,
               'a form whose function the description refuses is left out, not given a null function')
        # A class's own form of a name keeps its base's other forms, called through the base.
        ping = counted[counted.index('int lua_demo_Whole_ping'):]
        ping = ping[:ping.index('\n}\n')]
        expect('self->ping(arg0)' in ping and 'static_cast<Base*>(self)->ping()' in ping and
               'luaval_refuse_call(L, "Whole:ping", "(int) | ()");' in ping,
               'a method keeps the forms of its base\'s method of that name it does not replace')
        attach = counted[counted.index('int lua_demo_Whole_attach'):]
        attach = attach[:attach.index('\n}\n')]
        expect(attach.index('self->attach(arg0)') <
               attach.index('if (argc == 1) {\n        return luaval_refuse_unscripted(L, "Whole:attach", "Atlas");') and
               'luaval_to_object<Atlas>' not in attach and
               'luaval_refuse_call(L, "Whole:attach", "(Atlas (no script class: every call is refused)) | (int)");'
               in attach,
               'a form taking a type the scripts have no class for refuses, saying so, a call no other form takes')
        expect(waiting.get('OtherBase') == ['size'], 'a header deriving from another base waits')
        expect(waiting.get('Partial') == ['size', 'grow'], 'a header without every member waits')
        expect(waiting.get('Missing') == ['size'], 'a class without a header waits')
        for name in ('OtherBase', 'Partial', 'Missing'):
            expect(not os.path.exists(os.path.join(out, f'lua_demo_{name}.cpp')), f'no source for {name}')
        # Objects of a plain class (no base at all) made by its constructor belong to Lua: pushed
        # as plain userdata for collection, and released by the class's collector; a counted
        # class's constructor autoreleases.
        with open(os.path.join(out, 'lua_demo_Plain.cpp')) as f:
            plain = f.read()
        with open(os.path.join(out, 'lua_demo_Whole.cpp')) as f:
            whole = f.read()
        expect('tolua_register_gc(L, lua_gettop(L));' in plain and 'autorelease' not in plain,
               'a plain constructor hands its object to Lua')
        expect('delete static_cast<Plain*>(tolua_tousertype(L, 1, nullptr));' in plain and
               'tolua_cclass(L, "Plain", "Plain", "", lua_demo_Plain_collect);' in plain,
               'a plain class is registered with its collector')
        expect('object->autorelease();' in whole and ', nullptr);' in whole, 'a counted constructor autoreleases')
        # Below a base whose Lua bases do not lead to "ly.Ref", a class tells the frame whether
        # it is counted natively (its objects then travel as their Ref part); a class without a
        # base, or on a bare type name, has no base functions to reach and says nothing.
        expect('typeid(Whole), std::is_base_of<lyra::Ref, Whole>::value);' in whole,
               'a class below an uncounted base says whether it is counted')
        with open(os.path.join(out, 'lua_demo_Base.cpp')) as f:
            base = f.read()
        expect('lyra_binding_mark_class(L, "Base", "", typeid(Base));' in base, 'a class without a base says nothing')
        with open(os.path.join(out, 'lua_demo_OnBareName.cpp')) as f:
            expect('typeid(OnBareName));' in f.read(), 'nor one on a bare type name')
        # A hand-written function is checked like a generated one for the base forms it hides:
        # `generate --hidden` reads the hand-written sources and fails, naming the class, the
        # function and the form, on a base form its class's function neither takes nor leaves out.
        manual = os.path.join(scratch, 'manual')
        os.makedirs(manual)

        def hidden(ping_forms, reset_line):
            with open(os.path.join(manual, 'manual.cpp'), 'w') as f:
                f.write('int wholePing(lua_State* L)\n{\n    static const char kLuaForms[] = "' + ping_forms +
                        '";\n    return lyra_binding_self<Whole>(L, "Whole") ? 0 : luaval_refuse_manual(L, kLuaForms);\n}\n'
                        'int baseReset(lua_State* L)\n{\n    static const char kLuaForms[] = '
                        '"(hard: bool) \\u2192 nothing";\n    return lyra_binding_self<Base>(L, "Base") ? 0 : 1;\n}\n'
                        'const Row kRows[] = {\n    {"Whole", "ping", wholePing},\n    {"Base", "reset", baseReset},\n};\n')
            with open(description, 'w') as f:
                f.write(DESCRIPTION.replace('  ping void (int)\n', '  ping void (int)\n' + reset_line))
            with open(os.path.join(engine, 'demo', 'Whole.h'), 'w') as f:
                f.write(HEADERS['Whole.h'].replace('    void ping(int times);', '    void ping(int times);\n    void reset();'))
            return subprocess.run([sys.executable, os.path.join(HERE, 'generate'), '--engine', engine, '--hidden',
                                   '--manual', manual, description], capture_output=True, text=True)
        for ping_forms, reset_line, told, why in [
                ('(times: int) \\u2192 nothing', '', "Whole:ping (hand-written) hides Base's ()",
                 'a hand-written method hiding its base\'s generated form'),
                ('(times: int) \\u2192 nothing | () \\u2192 nothing', '  reset void ()\n',
                 "Whole:reset (generated) hides Base's (hard: bool)",
                 'a generated method hiding its base\'s hand-written form')]:
            result = hidden(ping_forms, reset_line)
            expect(result.returncode == 1 and told in result.stderr, f'{why} fails: {result.stderr}')
        result = hidden('(times: int) \\u2192 nothing | () \\u2192 nothing', '  reset only void ()\n')
        expect(result.returncode == 0 and "Whole:ping (hand-written on one side) takes Base's ()" in result.stdout and
               "Whole:reset (hand-written on one side) does not take (only) Base's (hard: bool)" in result.stdout,
               'a form taken over, or left out by an `only` line, passes and is listed: ' + result.stdout + result.stderr)
        for failure in failures:
            print('FAILED: ' + failure)
        return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
