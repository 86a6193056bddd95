# cmake-lint's settings, checked in CI: the indentation and layout rules hold; these two do not.
with section("lint"):
    # Lower-case names for a folder's own variables, and long target lines, are this tree's style.
    disabled_codes = ["C0103", "C0301"]
