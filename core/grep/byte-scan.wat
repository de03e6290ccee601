;; Vector scans over a text's bytes: where a run of one-character classes (a sieve) first
;; matches, and how many line feeds a stretch holds. byte-scan.js copies an ASCII text into this
;; memory and calls these; tools/build-wasm.js assembles this file into byte-scan.wasm.
;;
;; The memory: bytes 0-63, the nibble tables of the two classes tested sixteen positions at a
;; time (first class: low nibbles 0-15, high nibbles 16-31; second: 32-47 and 48-63); from
;; 1024, one table of 256 bytes for each class of the run (non-zero for the bytes it holds);
;; from TEXT (byte-scan.js), the text.
(module
  (memory (export "memory") 1)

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
