#!/usr/bin/env python3
# scripts/include-graph --check over a small tree of its own: the faults it
# must refuse, and the shapes it must let through (a .cpp that joins a unit
# of its layer, a downward include beside the file).
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts',
                      'include-graph')

LINE = """\
engine    client/Utility/*
screens   client/Game/State*
engine    client/Game/*
screens   client/Interface/*
"""

# A clean tree: the screens include the engine, never the other way.
TREE = {
    'client/Utility/Timer.h': '#pragma once\nclass Timer {};\n',
    'client/Utility/Timer.cpp': '#include "Timer.h"\n',
    'client/Game/Chart.h': '#pragma once\n#include "Utility/Timer.h"\nclass Chart {};\n',
    'client/Game/Chart.cpp': '#include "Chart.h"\n',
    'client/Game/StatePlay.h': '#pragma once\n#include "Chart.h"\nclass StatePlay {\n  void A();\n  void B();\n};\n',
    'client/Game/StatePlay.cpp': '#include "StatePlay.h"\n',
    # Joins StatePlay, and its own path is a screens path too.
    'client/Game/StatePlayAlbum.cpp': '#include "StatePlay.h"\nvoid StatePlay::A() {}\nvoid StatePlay::B() {}\n',
    'client/Interface/State.h': '#pragma once\n#include "Game/StatePlay.h"\nclass State {};\n',
    'client/Interface/State.cpp': '#include "State.h"\n',
    # A screen reaches the framework and the popups; they never reach it.
    'client/Interface/Popups/PopupX.h': '#pragma once\n#include "Interface/State.h"\n',
    'client/Interface/Screens/StateLobby.h':
        '#pragma once\n#include "Interface/State.h"\n#include "Interface/Popups/PopupX.h"\n',
}


class IncludeGraphCheck(unittest.TestCase):
    def run_check(self, extra, line=LINE, placed=None):
        """--check over TREE plus `extra` (path -> text, None removes it)."""
        with tempfile.TemporaryDirectory() as repo:
            os.makedirs(os.path.join(repo, 'scripts'))
            shutil.copy(SCRIPT, os.path.join(repo, 'scripts', 'include-graph'))
            files = dict(TREE, **{'client/Layers.txt': line})
            files.update(extra)
            for path, text in files.items():
                if text is None:
                    continue
                full = os.path.join(repo, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, 'w') as f:
                    f.write(text)
            args = [sys.executable, os.path.join(repo, 'scripts', 'include-graph'), '--check']
            if placed is not None:
                with open(os.path.join(repo, 'placed'), 'w') as f:
                    f.write(placed)
                args += ['--placed', os.path.join(repo, 'placed')]
            p = subprocess.run(args, cwd=repo, capture_output=True, text=True)
            return p.returncode, p.stdout + p.stderr

    def test_clean_tree_passes(self):
        rc, out = self.run_check({})
        self.assertEqual(rc, 0, out)
        self.assertIn('upward includes: 0', out)

    def test_refuses(self):
        cases = [
            # (what, extra files, text the report must hold)
            ('through the include root',
             {'client/Utility/Timer.cpp': '#include "Timer.h"\n#include "Interface/State.h"\n'},
             'client/Utility/Timer.cpp:2\n'),
            ('beside the file, which the build lets through',
             {'client/Game/Chart.cpp': '#include "Chart.h"\n#include "StatePlay.h"\n'},
             'client/Game/Chart.cpp:2 (beside the file'),
            ('by a relative path',
             {'client/Game/Chart.cpp': '#include "../Interface/State.h"\n'},
             'client/Game/Chart.cpp:1 (beside the file'),
            ('from a header',
             {'client/Utility/Timer.h': '#pragma once\n#include "Game/StatePlay.h"\n'},
             'client/Utility/Timer.h:2'),
            ('a .cpp whose own path is engine joining a screens unit',
             {'client/Game/StatePlayAlbum.cpp': None,
              'client/Game/PlayExtra.cpp': TREE['client/Game/StatePlayAlbum.cpp']},
             'client/Game/PlayExtra.cpp: engine, its unit client/Game/StatePlay: screens'),
            ('a popup that includes a screen',
             {'client/Interface/Popups/PopupX.cpp': '#include "Interface/Screens/StateLobby.h"\n'},
             'client/Interface/Popups/PopupX.cpp:1: client/Interface/Screens/StateLobby.h\n'),
            ('the framework that includes a screen by a relative path',
             {'client/Interface/Framework/Base.cpp': '#include "../Screens/StateLobby.h"\n'},
             'client/Interface/Framework/Base.cpp:1: client/Interface/Screens/StateLobby.h\n'),
            ('two screens that include each other',
             {'client/Interface/Screens/StateShop.h': '#pragma once\n#include "StateLobby.h"\n',
              'client/Interface/Screens/StateLobby.cpp': '#include "StateLobby.h"\n#include "StateShop.h"\n'},
             'screens: StateLobby StateShop'),
            ('a unit no rule places',
             {'client/Other.h': '#pragma once\n'},
             'units the line does not place (1): client/Other'),
        ]
        for what, extra, expect in cases:
            with self.subTest(what):
                rc, out = self.run_check(extra)
                self.assertEqual(rc, 1, out)
                self.assertIn(expect, out)

    def test_refuses_a_build_that_placed_a_file_otherwise(self):
        placed = ('engine client/Game/Chart.cpp\n'
                  'engine client/Game/StatePlayAlbum.cpp\n'
                  'screens client/Game/Gone.cpp\n')
        rc, out = self.run_check({}, placed=placed)
        self.assertEqual(rc, 1, out)
        self.assertIn('client/Game/StatePlayAlbum.cpp: engine in the build, screens here', out)
        self.assertIn('client/Game/Gone.cpp: screens in the build, not read here', out)
        self.assertNotIn('Chart.cpp:', out)

    def test_star_is_the_only_wildcard(self):
        # The build reads the rules too, and knows only *; * spans folders.
        rc, out = self.run_check({}, line=LINE + 'engine client/Ga?e/*\n')
        self.assertEqual(rc, 1)
        self.assertIn('the only wildcard is *', out)
        rc, out = self.run_check({}, line='engine client/Utility*\nscreens client/*\n')
        self.assertEqual(rc, 0, out)
        self.assertIn('units per layer: engine 1, screens 5', out)


if __name__ == '__main__':
    unittest.main()
