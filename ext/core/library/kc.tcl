# kc.tcl -- script library of the Kc package.
#
# The program's C code is mechanism; the policy it calls on lives here:
#   Kc_Log          one line per message on stderr, and optionally a log file
#   Kc_Config       the configuration object of the running platform
#   Kc_CommandLine  the parser of the application's command-line options
# Kc_Init sources this file at the global level while an interpreter starts,
# then stores the build's compile-time limits with "$config SetValue".
# The build writes the release in place of its placeholder below.

package require Tcl 8.6
package provide Kc @KC_RELEASE@

# The script packages shipped with the program (hymstudy, ...) live in
# <prefix>/lib/ext beside bin/, in the build tree and in an installed one.
apply {{} {
    # The library search has most often noted the direct form of the
    # program's directory on its way here, as Kc_DirectPathname would look
    # it up; only without it is that procedure asked, and compiled.
    set program [info nameofexecutable]
    set noted ::Kc_DirectPathnameCache([file dirname $program])
    if {[file pathtype $program] eq "absolute" && [file tail $program] ni {. ..}
            && [info exists $noted]} {
        set program [file join [set $noted] [file tail $program]]
    } else {
        set program [Kc_DirectPathname $program]
    }
    set dir [file join [file dirname [file dirname $program]] lib ext]
    if {[file isdirectory $dir] && (![info exists ::auto_path] || $dir ni $::auto_path)} {
        lappend ::auto_path $dir
    }
}}

namespace eval ::kc {
    variable release [package provide Kc]

    proc WrongArgs {usage} {
        return -code error -level 2 "wrong # args: should be \"$usage\""
    }

    # "a, b or c"
    proc Choices {words} {
        if {[llength $words] == 1} {
            return [lindex $words 0]
        }
        return "[join [lrange $words 0 end-1] {, }] or [lindex $words end]"
    }

    # Runs ${prefix}$method with leading and then words as its arguments,
    # once the method is known to exist (methods maps each name to the
    # names of the words it takes) and the count of words is right.
    proc Dispatch {command methods prefix method words {leading {}}} {
        if {![dict exists $methods $method]} {
            return -code error "unknown method \"$method\": must be\
                    [Choices [lsort [dict keys $methods]]]"
        }
        set params [dict get $methods $method]
        if {[llength $words] != [llength $params]} {
            return -code error \
                    "wrong # args: should be \"[join [list $command $method {*}$params]]\""
        }
        tailcall ${prefix}$method {*}$leading {*}$words
    }
}

# ---- Kc_Log ---------------------------------------------------------------

namespace eval ::kc::log {
    # Message types by rank; a message is written when its rank reaches
    # the rank of the chosen level. Debug text is for whoever asks for it.
    variable ranks {debug 0 info 1 warning 2 error 3 panic 4}
    variable level info
    variable fileName ""
    variable channel ""
    variable methods {
        Log {message type}
        SetLevel {level}
        GetLevel {}
        SetFile {fileName}
        GetFile {}
    }

    proc CheckType {type what} {
        variable ranks
        if {![dict exists $ranks $type]} {
            return -code error -level 2 "bad $what \"$type\": must be\
                    [::kc::Choices [dict keys $ranks]]"
        }
    }

    # Continuation lines are indented so that each message stays one
    # recognisable entry.
    proc Format {type message} {
        return "korva $type: [string map [list \n "\n    "] $message]"
    }

    proc Log {message type} {
        variable ranks
        variable level
        variable channel
        CheckType $type {log type}
        if {[dict get $ranks $type] < [dict get $ranks $level]} {
            return 0
        }
        set line [Format $type $message]
        # The log is used on the way to a failure: a closed or broken
        # stderr or log file must not turn into an error of its own.
        catch {puts stderr $line}
        if {$channel ne ""} {
            catch {
                set stamp [clock format [clock seconds] -format {%Y-%m-%d %H:%M:%S}]
                puts $channel "$stamp [pid] $line"
            }
        }
        return 0
    }

    proc SetLevel {newLevel} {
        variable level
        CheckType $newLevel {log level}
        set level $newLevel
        return
    }

    proc GetLevel {} {
        variable level
        return $level
    }

    # Appends to newFile from now on; an empty name stops the file log.
    proc SetFile {newFile} {
        variable fileName
        variable channel
        set newChannel ""
        if {$newFile ne ""} {
            # The log is a file: open would run a name beginning with "|"
            # as a command pipeline.
            set path $newFile
            if {[string index $path 0] eq "|"} {
                set path ./$path
            }
            if {[catch {open $path a} newChannel]} {
                return -code error "couldn't open log file \"$newFile\": $newChannel"
            }
            chan configure $newChannel -buffering line
        }
        if {$channel ne ""} {
            catch {close $channel}
        }
        set channel $newChannel
        set fileName $newFile
        return
    }

    proc GetFile {} {
        variable fileName
        return $fileName
    }
}

# Kc_Log Log message type: writes message when type (debug, info, warning,
# error, panic) reaches the chosen level; always returns 0.
# Kc_Log SetLevel level / GetLevel: the least type written (info at first).
# Kc_Log SetFile name / GetFile: a file that gets each line too, with the
# time and process id; an empty name stops it.
proc Kc_Log {{method ""} args} {
    if {$method eq ""} {
        ::kc::WrongArgs "Kc_Log method ?arg ...?"
    }
    ::kc::Dispatch Kc_Log $::kc::log::methods ::kc::log:: $method $args
}

# ---- Kc_Config ------------------------------------------------------------

namespace eval ::kc::config {
    # Object name -> dict of key -> value.
    variable stores
    if {![info exists stores]} {
        set stores [dict create]
    }
    variable methods {
        GetValue {key}
        SetValue {key value}
        Keys {}
    }

    proc Defaults {platform} {
        return [dict create \
                platform $platform \
                path_device_null [expr {$platform eq "windows" ? "NUL" : "/dev/null"}]]
    }

    # The object of a platform, made on first use.
    proc Object {platform} {
        variable stores
        set object ::kc::config::platform_$platform
        if {![dict exists $stores $object]} {
            dict set stores $object [Defaults $platform]
            interp alias {} $object {} ::kc::config::Call $object
        }
        return $object
    }

    proc Call {object {method ""} args} {
        variable methods
        if {$method eq ""} {
            ::kc::WrongArgs "$object method ?arg ...?"
        }
        ::kc::Dispatch $object $methods ::kc::config:: $method $args [list $object]
    }

    # Each method gets its object first.
    proc GetValue {object key} {
        variable stores
        if {![dict exists $stores $object $key]} {
            return -code error "unknown configuration key \"$key\""
        }
        return [dict get $stores $object $key]
    }

    proc SetValue {object key value} {
        variable stores
        dict set stores $object $key $value
        return $value
    }

    proc Keys {object} {
        variable stores
        return [lsort [dict keys [dict get $stores $object]]]
    }
}

# Kc_Config RunPlatform: the name of the configuration object of the running
# platform. The object answers "GetValue key", "SetValue key value" and
# "Keys"; path_device_null names the platform's null device.
proc Kc_Config {{method ""} args} {
    if {$method eq ""} {
        ::kc::WrongArgs "Kc_Config method ?arg ...?"
    }
    if {$method ne "RunPlatform"} {
        return -code error "unknown method \"$method\": must be RunPlatform"
    }
    if {[llength $args] != 0} {
        ::kc::WrongArgs "Kc_Config RunPlatform"
    }
    return [::kc::config::Object $::tcl_platform(platform)]
}

# ---- Kc_CommandLine -------------------------------------------------------

namespace eval ::kc::cmdline {
    variable console 0
    variable arguments {}
    variable methods {
        Parse {argList}
        Console {}
        Arguments {}
        Usage {}
    }
    variable options {-console -help -version}

    proc Usage {} {
        return [join {
            "usage: korva script ?arg ...?"
            "       korva ?option ...? ?-- arg ...?"
            ""
            "Without a script the interactive console runs. Options:"
            "  -console          show the interactive console (the default)"
            "  -help             print this text and exit"
            "  -version          print the release and exit"
            "  -tk 0|1           do not load or load the toolkit"
            "  -colormap window, -display display, -geometry geometry,"
            "  -name name, -sync, -visual visual, -use id"
            "                    passed on to the toolkit"
            "  --                end of options: the rest are arguments"
        } \n]
    }

    # Reads the application's options; words that are no option, and all
    # words after "--", are kept as arguments. -help and -version answer
    # and end the program.
    proc Parse {argList} {
        variable console
        variable arguments
        variable options
        if {[catch {llength $argList}]} {
            return -code error "the command line is not a well-formed list: $argList"
        }
        set sawConsole 0
        set kept {}
        set ended 0
        foreach word $argList {
            if {$ended || $word eq "-" || [string index $word 0] ne "-"} {
                lappend kept $word
                continue
            }
            switch -exact -- $word {
                -- {
                    set ended 1
                }
                -console {
                    set sawConsole 1
                }
                -help {
                    puts stdout [Usage]
                    exit 0
                }
                -version {
                    puts stdout "korva $::kc::release"
                    exit 0
                }
                default {
                    return -code error "unknown option \"$word\": must be\
                            [::kc::Choices $options] (\"--\" ends the options)"
                }
            }
        }
        set console $sawConsole
        set arguments $kept
        # The program creates the toolkit's console hidden, once the command
        # line is read; -console is the request to show it. The empty main
        # window stays out of the way until a script puts something in it.
        if {$console && [info commands ::wm] ne ""} {
            wm withdraw .
            after idle [namespace code ShowConsole]
        }
        return
    }

    # The console is the program's face then, so closing it ends the
    # program, as closing the main window does.
    proc ShowConsole {} {
        if {[info commands ::console] eq ""} {
            return
        }
        ::console show
        ::console eval {wm protocol . WM_DELETE_WINDOW {consoleinterp eval exit}}
        bind . <Configure> [list [namespace which MainWindowUsed] %W]
    }

    # A window that a script packs into the main window gives it a size:
    # the main window is wanted then, once; a script that hides it again
    # later means it.
    proc MainWindowUsed {window} {
        if {$window ne "." || [winfo children .] eq ""} {
            return
        }
        bind . <Configure> {}
        if {[wm state .] eq "withdrawn"} {
            wm deiconify .
        }
    }

    proc Console {} {
        variable console
        return $console
    }

    proc Arguments {} {
        variable arguments
        return $arguments
    }
}

# Kc_CommandLine Parse argList: reads -console, -help and -version ("--"
# ends the options). Console and Arguments report what the last Parse found;
# Usage gives the help text.
proc Kc_CommandLine {{method ""} args} {
    if {$method eq ""} {
        ::kc::WrongArgs "Kc_CommandLine method ?arg ...?"
    }
    ::kc::Dispatch Kc_CommandLine $::kc::cmdline::methods ::kc::cmdline:: $method $args
}
