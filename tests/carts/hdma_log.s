; HDMA per-line log: three HDMA channels write to the work-RAM port ($2180), so the port
; records, in order, every byte HDMA transfers during a frame. The NMI points the port
; back at LOG each vertical blank, so after vexa_runFrame returns the log holds the
; frame's complete sequence (lines 0-224).
;   channel 0: mode 0, direct:   3 lines A0 once, 2 lines B0 B1 (repeat), 1 line C0, end
;   channel 1: mode 0, direct:   every line its own line number (0-224), then end
;   channel 2: mode 2, indirect: 2 lines repeat D0 D1 / D2 D3, 5 lines E0 E1 once, end
; Result block (after RES_STATUS):
;   RES_DATA+0  u16  NMIs taken
;   LOG = RESULT+$100: the log

.include "vexa.inc"

NMI_COUNT = RES_DATA + 0
LOG       = RESULT + $100

.segment "CODE"

reset:
  RESET_START
  sep #$20
  .a8
  ; Channel 0.
  stz DMA_CTRL + $00                 ; mode 0, direct, A to B
  lda #$80
  sta DMA_BADR + $00                 ; $2180
  ldx #table0
  stx DMA_AADR_L + $00
  stz DMA_ABANK + $00
  ; Channel 1.
  stz DMA_CTRL + $10
  lda #$80
  sta DMA_BADR + $10
  ldx #table1
  stx DMA_AADR_L + $10
  stz DMA_ABANK + $10
  ; Channel 2: indirect, mode 2, data in bank 0.
  lda #$42
  sta DMA_CTRL + $20
  lda #$80
  sta DMA_BADR + $20
  ldx #table2
  stx DMA_AADR_L + $20
  stz DMA_ABANK + $20
  stz DMA_INDBANK + $20
  lda #$80
  sta NMI_ENABLE
  REPORT_DONE
  IDLE_FOREVER

nmi:
  rep #$20
  .a16
  pha
  inc NMI_COUNT
  lda #LOG
  sta WRAM_ADDL                      ; $2181/$2182
  sep #$20
  .a8
  stz WRAM_ADDH
  lda #$07
  sta HDMA_ENABLE                    ; from the next frame on (set-up at line 0)
  rep #$20
  .a16
  pla
  rti

.segment "RODATA"

table0:
  .byte $03, $A0
  .byte $82, $B0, $B1
  .byte $01, $C0
  .byte $00

table1:
  .byte $FF
  .repeat 127, i
    .byte i
  .endrepeat
  .byte $80 | 98
  .repeat 98, i
    .byte 127 + i
  .endrepeat
  .byte $00

table2:
  .byte $82
  .word data2a
  .byte $05
  .word data2b
  .byte $00

data2a:
  .byte $D0, $D1, $D2, $D3
data2b:
  .byte $E0, $E1

VEXA_HEADER "HDMA LOG", reset, nmi
