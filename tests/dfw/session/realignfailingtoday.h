#pragma once
// The rows of the realignment table that the stream-line realignment still fails, each for a
// fault the model shows, and the other checks of realignmodel_test.cpp it fails ("Drawn",
// "LongRun"). Rows run disabled (--gtest_also_run_disabled_tests runs them), the other checks
// skip; a row or check that passes leaves this list.
#include <set>
#include <string>

inline bool RealignFailingToday(const std::string& name)
{
    static const std::set<std::string> kFailing = {
        // Drawn scenarios meet every fault below, and replies shifted by held output on an
        // instrument that never answers "*OPC?".
        "Drawn",
        // A direct query reads a copy of a reply that arrived before it went out
        "CrLf_Serial_extra_reply_then_direct_queries", "CrLf_Socket_extra_reply_then_direct_queries",
        "Echo_Serial_extra_reply_then_direct_queries", "Echo_Socket_extra_reply_then_direct_queries",
        "FirstOnly_Serial_extra_reply_then_direct_queries", "FirstOnly_Socket_extra_reply_then_direct_queries",
        "Joined_Serial_extra_reply_then_direct_queries", "Joined_Socket_extra_reply_then_direct_queries",
        "LinePerQuery_Serial_extra_reply_then_direct_queries",
        "LinePerQuery_Socket_extra_reply_then_direct_queries", "Never_Serial_extra_reply_then_direct_queries",
        "Never_Socket_extra_reply_then_direct_queries", "Signed_Serial_extra_reply_then_direct_queries",
        "Signed_Socket_extra_reply_then_direct_queries",
        // A line ending with the identity is taken for a query's reply
        "CrLf_Serial_identity_in_place_of_a_prompt_reply", "CrLf_Socket_identity_in_place_of_a_prompt_reply",
        "Echo_Serial_identity_in_place_of_a_prompt_reply", "Echo_Socket_identity_in_place_of_a_prompt_reply",
        "FirstOnly_Serial_identity_in_place_of_a_prompt_reply",
        "FirstOnly_Socket_identity_in_place_of_a_prompt_reply", "Joined_Serial_identity_in_place_of_a_prompt_reply",
        "Joined_Socket_identity_in_place_of_a_prompt_reply",
        "LinePerQuery_Serial_identity_in_place_of_a_prompt_reply",
        "LinePerQuery_Socket_identity_in_place_of_a_prompt_reply",
        "Never_Serial_identity_in_place_of_a_prompt_reply", "Never_Socket_identity_in_place_of_a_prompt_reply",
        "Signed_Serial_identity_in_place_of_a_prompt_reply", "Signed_Socket_identity_in_place_of_a_prompt_reply",
        // A probe cut on the wire leaves the next queries failing in doubt
        "FirstOnly_Serial_cut_write_of_a_probe", "FirstOnly_Socket_cut_write_of_a_probe",
        "LinePerQuery_Serial_cut_write_of_a_probe", "LinePerQuery_Socket_cut_write_of_a_probe",
        "Never_Serial_cut_write_of_a_probe", "Never_Socket_cut_write_of_a_probe",
        // Lost markers bring more than one probe in one call
        "FirstOnly_Serial_lost_messages_of_any_kind", "FirstOnly_Socket_lost_messages_of_any_kind",
        "LinePerQuery_Serial_lost_messages_of_any_kind", "LinePerQuery_Socket_lost_messages_of_any_kind",
        // After a clear, a direct query reads a held reply of an instrument that never answers "*OPC?"
        "Never_Serial_clear_while_output_held", "Never_Socket_clear_while_output_held",
        // An instrument that never answers "*OPC?" is not back within two calls after a cut reply
        "Never_Serial_cut_rest_never", "Never_Socket_cut_rest_never",
        // An instrument that never answers "*OPC?" is not back within two calls after a cut write
        "Never_Serial_cut_write", "Never_Socket_cut_write",
        // Held replies of an instrument that never answers "*OPC?" are taken for later queries'
        "Never_Serial_held_output_3_timeouts", "Never_Socket_held_output_3_timeouts",
        // As cut_rest_never, behind a streaming reply
        "Never_Serial_streaming_then_cut_rest_never", "Never_Socket_streaming_then_cut_rest_never",
    };
    return kFailing.count(name) > 0;
}
