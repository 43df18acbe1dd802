# The tests that `ctest -L fast` leaves out (they carry the label "slow"; every other
# test is "fast"). The edit loop runs the fast ones, CI runs everything. A test is
# slow when it evaluates whole convolutional networks several times or sweeps the
# routines over the networks' full shapes; each network keeps at least one
# bit-for-bit comparison among the fast ones. As a GoogleTest filter.
set(VELUNOR_SLOW_TESTS
    # Routines on every full network shape, at every thread count.
    Threads/RuntimeMatmul.NetworkShapesMatchReference/*
    Threads/RuntimeConv2d.NetworkShapesMatchReferenceAtEdgeFrames/*
    # Convolutional networks: double-precision references and many-run sweeps.
    Cnn1Network.AgreesWithDoublePrecisionConvolutions
    Cnn1Network.BlockNineKernelsReachOnlyTheirConcatenatedChannels
    Cnn1Network.SaturatedOrNaNHeadGivesTheClampValues
    Cnn2Network.AgreesWithDoublePrecisionConvolutions
    Cnn2Network.BlockNineStreamZeroKernelReachesOnlyItsChannels
    Cnn2Network.RunIgnoresWhatEarlierRunsLeftInItsBuffers
    Cnn2Network.ReadsEveryLiteralWhereTheReferenceDoes
    Cnn2Network.LastThreeChannelsUseExactDivision
    ThreadCounts/Cnn2ExportedRun.MatchesTheReferenceOnAPoolOfTheSameSize/OneThread
    # All four networks run several times through the exports.
    RunExports.ReturnOneOnAValidVoice
    RunPath.*
    # Overlapping runs, hundreds of voices, reloading the library, hostile inputs.
    Concurrency.RunsRepeatBitForBitAtAFixedThreadCount
    Concurrency.FourNetworksOfOneVoiceRunAtOnce
    Concurrency.VoicesOfDifferentSizesRunEachOnItsOwnThread
    Lifecycle.*
    LibraryReload.*
    HostileValues.*
    # A process whose thread creation fails, signals sent at every thread while all
    # four networks run, and the validator on a whole image.
    ThreadLimit.EigensOwnPoolCrashesOrHangsWhenAWorkerCannotStartAfterOthersDid
    ThreadLimit.ThousandsOfInitializeCallsUnderALowLimitAllReturnZero
    HostSignals.*
    ValidatorTool.RefusesOneFlippedLiteralBitNamingItsOffset)
list(JOIN VELUNOR_SLOW_TESTS ":" VELUNOR_SLOW_FILTER)
