;; Vector scans over a text's bytes: where a run of one-character classes (a sieve) first
;; matches, and how many line feeds a stretch holds. byte-scan.js copies an ASCII text into this
;; memory and calls these; tools/build-wasm.js assembles this file into byte-scan.wasm.
;;
;; The memory (byte-scan.js names its parts): bytes 0-63, the nibble tables of the two classes
;; tested sixteen positions at a time (first class: low nibbles 0-15, high nibbles 16-31;
;; second: 32-47 and 48-63); from TABLES, one table of 256 bytes for each class of the run
;; (non-zero for the bytes it holds); from PATH, the path of the file whose matches are written;
;; from OUT, the matches written; from TEXT, the text.
(module
  (memory (export "memory") 5)
  (global $path i32 (i32.const 16384)) ;; PATH

  ;; Whether each of the run's $count classes holds the byte at its place from $at.
  (func $runAt (param $at i32) (param $count i32) (result i32)
    (local $j i32)
    (loop $each
      (if (i32.eqz (i32.load8_u offset=1024
            (i32.add (i32.shl (local.get $j) (i32.const 8)) (i32.load8_u (i32.add (local.get $at) (local.get $j))))))
        (then (return (i32.const 0))))
      (local.set $j (i32.add (local.get $j) (i32.const 1)))
      (br_if $each (i32.lt_u (local.get $j) (local.get $count))))
    (i32.const 1))

  ;; The first place in [$from, $end - $count] where the run of $count classes matches, or -1.
  ;; Sixteen places at a time, those whose bytes at $k1 and $k2 from them are in the classes
  ;; $k1 and $k2 of the run (the nibble tables) are tried whole.
  (func (export "findRun") (param $from i32) (param $end i32) (param $count i32) (param $k1 i32) (param $k2 i32) (result i32)
    (local $i i32) (local $last i32) (local $hits i32) (local $at i32)
    (local $low1 v128) (local $high1 v128) (local $low2 v128) (local $high2 v128)
    (local $v v128) (local $nibble v128) (local $zero v128)
    (local.set $nibble (v128.const i8x16 15 15 15 15 15 15 15 15 15 15 15 15 15 15 15 15))
    (local.set $low1 (v128.load (i32.const 0)))
    (local.set $high1 (v128.load (i32.const 16)))
    (local.set $low2 (v128.load (i32.const 32)))
    (local.set $high2 (v128.load (i32.const 48)))
    (local.set $i (local.get $from))
    (local.set $last (i32.sub (local.get $end) (local.get $count)))
    ;; Whole blocks: every byte read is before $end.
    (block $blocks
      (loop $block
        (br_if $blocks (i32.gt_s (i32.add (local.get $i) (i32.const 15)) (local.get $last)))
        ;; A byte whose high nibble is h and low nibble l is in a class when the bits of its
        ;; tables' entries low[l] and high[h] meet (each high nibble of ASCII has a bit of its
        ;; own). Written out for both classes: V8 does not inline a call.
        (local.set $v (v128.load (i32.add (local.get $i) (local.get $k1))))
        (local.set $hits (i8x16.bitmask (i8x16.ne (v128.and
          (i8x16.swizzle (local.get $low1) (v128.and (local.get $v) (local.get $nibble)))
          (i8x16.swizzle (local.get $high1) (i8x16.shr_u (local.get $v) (i32.const 4))))
          (local.get $zero))))
        (local.set $v (v128.load (i32.add (local.get $i) (local.get $k2))))
        (local.set $hits (i32.and (local.get $hits) (i8x16.bitmask (i8x16.ne (v128.and
          (i8x16.swizzle (local.get $low2) (v128.and (local.get $v) (local.get $nibble)))
          (i8x16.swizzle (local.get $high2) (i8x16.shr_u (local.get $v) (i32.const 4))))
          (local.get $zero)))))
        (block $tried
          (loop $hit
            (br_if $tried (i32.eqz (local.get $hits)))
            (local.set $at (i32.add (local.get $i) (i32.ctz (local.get $hits))))
            (if (call $runAt (local.get $at) (local.get $count)) (then (return (local.get $at))))
            (local.set $hits (i32.and (local.get $hits) (i32.sub (local.get $hits) (i32.const 1))))
            (br $hit)))
        (local.set $i (i32.add (local.get $i) (i32.const 16)))
        (br $block)))
    ;; The last places, one at a time.
    (block $none
      (loop $place
        (br_if $none (i32.gt_s (local.get $i) (local.get $last)))
        (if (call $runAt (local.get $i) (local.get $count)) (then (return (local.get $i))))
        (local.set $i (i32.add (local.get $i) (i32.const 1)))
        (br $place)))
    (i32.const -1))

  ;; Writes $n in decimal at $out; returns where the digits end.
  (func $decimal (param $out i32) (param $n i32) (result i32)
    (local $end i32) (local $rest i32)
    (local.set $end (i32.add (local.get $out) (i32.const 1)))
    (local.set $rest (local.get $n))
    (block $counted
      (loop $digit
        (br_if $counted (i32.lt_u (local.get $rest) (i32.const 10)))
        (local.set $rest (i32.div_u (local.get $rest) (i32.const 10)))
        (local.set $end (i32.add (local.get $end) (i32.const 1)))
        (br $digit)))
    (local.set $out (local.get $end))
    (loop $write
      (local.set $out (i32.sub (local.get $out) (i32.const 1)))
      (i32.store8 (local.get $out) (i32.add (i32.const 48) (i32.rem_u (local.get $n) (i32.const 10))))
      (local.set $n (i32.div_u (local.get $n) (i32.const 10)))
      (br_if $write (local.get $n)))
    (local.get $end))

  ;; Writes the match line "path:line:column: text" and its line feed at $out, the path being
  ;; the $pathLength bytes at PATH and the text the bytes [$start, $end) less a carriage return
  ;; at their end; returns where it ends.
  (func (export "writeMatch") (param $out i32) (param $pathLength i32) (param $line i32) (param $column i32)
                              (param $start i32) (param $end i32) (result i32)
    (memory.copy (local.get $out) (global.get $path) (local.get $pathLength))
    (local.set $out (i32.add (local.get $out) (local.get $pathLength)))
    (i32.store8 (local.get $out) (i32.const 58)) ;; ":"
    (local.set $out (call $decimal (i32.add (local.get $out) (i32.const 1)) (local.get $line)))
    (i32.store8 (local.get $out) (i32.const 58))
    (local.set $out (call $decimal (i32.add (local.get $out) (i32.const 1)) (local.get $column)))
    (i32.store16 (local.get $out) (i32.const 0x203a)) ;; ": "
    (local.set $out (i32.add (local.get $out) (i32.const 2)))
    (if (i32.and (i32.gt_u (local.get $end) (local.get $start))
                 (i32.eq (i32.load8_u (i32.sub (local.get $end) (i32.const 1))) (i32.const 13)))
      (then (local.set $end (i32.sub (local.get $end) (i32.const 1)))))
    (memory.copy (local.get $out) (local.get $start) (i32.sub (local.get $end) (local.get $start)))
    (local.set $out (i32.add (local.get $out) (i32.sub (local.get $end) (local.get $start))))
    (i32.store8 (local.get $out) (i32.const 10))
    (i32.add (local.get $out) (i32.const 1)))

  ;; How many line feeds the bytes [$from, $to) hold.
  (func (export "lineFeeds") (param $from i32) (param $to i32) (result i32)
    (local $i i32) (local $count i32)
    (local.set $i (local.get $from))
    (block $blocks
      (loop $block
        (br_if $blocks (i32.gt_s (i32.add (local.get $i) (i32.const 16)) (local.get $to)))
        (local.set $count (i32.add (local.get $count) (i32.popcnt (i8x16.bitmask
          (i8x16.eq (v128.load (local.get $i)) (v128.const i8x16 10 10 10 10 10 10 10 10 10 10 10 10 10 10 10 10))))))
        (local.set $i (i32.add (local.get $i) (i32.const 16)))
        (br $block)))
    (block $none
      (loop $byte
        (br_if $none (i32.ge_s (local.get $i) (local.get $to)))
        (local.set $count (i32.add (local.get $count) (i32.eq (i32.load8_u (local.get $i)) (i32.const 10))))
        (local.set $i (i32.add (local.get $i) (i32.const 1)))
        (br $byte)))
    (local.get $count))
)
